// The folder panel: where the add-on goes, and the ways to change it.
#include "editor.h"
#include "environment.h"
#include "page.h"
#include "panels.h"
#include "translate.h"
#include "ui.h"


namespace velmo {

namespace {

const char* const helpText =
    // TRANSLATORS: the hint under the empty folder editor. Steam, Flatpak, Lutris and Bottles are
    // program names; _classic_beta_, pfx, drive_c, "Program Files (x86)" and "World of Warcraft" are
    // folder names and stay as they are.
    N_("WoW Forever runs in a Wine prefix whose place depends on your setup (Steam, Flatpak Steam, Lutris, "
    "Bottles, \xE2\x80\xA6). Find the folder named _classic_beta_, e.g. \xE2\x80\xA6/pfx/drive_c/Program Files "
    "(x86)/World of Warcraft/_classic_beta_, and pick it or paste its path.");

// Selectable, so a message or the path can be copied into a bug report.
Widget messageLine(UI& ui) {
    if (!ui.pathErr.empty())
        return selectableText(ui.selection, "folder", colors::errColor, TextSize::S13, ui.pathErr);
    if (!ui.resolved.empty())
        return selectableText(ui.selection, "folder", colors::okColor, TextSize::S13,
                              // TRANSLATORS: %s is the AddOns folder the add-on will be installed into.
                              trf("Velmo UI goes into %s", {displayPath(ui.resolved)}));
    return text(colors::muted, TextSize::S13, tr(helpText));
}

} // namespace

std::string displayPath(const std::string& p) {
    const std::string home = homeFolder();
    if (home.empty())
        return p;
    const std::string prefix = home + "/";
    if (p.compare(0, prefix.size(), prefix) != 0)
        return p;
    // Appended rather than "~" + substr: GCC 12 warns (-Wrestrict) falsely on that operator+.
    std::string shown = "~";
    shown.append(p, prefix.size() - 1, std::string::npos);
    return shown;
}

Dims folder(UI& ui, const Ctx& c) {
    // TRANSLATORS: the title of the folder panel; AddOns is the game's folder name.
    std::vector<Child> kids{rigid(text(colors::muted, TextSize::S13, tr("AddOns folder")))};
    if (!ui.editing) {
        kids.push_back(gap(4));
        Widget path = selectableText(ui.selection, "folder", colors::fg, TextSize::S14, displayPath(ui.cfg.AddOns));
        // TRANSLATORS: a button: opens the folder editor to pick another AddOns folder.
        Widget change = button(ui.changeBtn, tr("Change"), false, !ui.busy);
        kids.push_back(rigid([=](const Ctx& k) { return row(k, {flexed(1, path), hgap(10), rigid(change)}); }));
        if (!ui.folderErr.empty()) {
            kids.push_back(gap(8));
            kids.push_back(
                rigid(selectableText(ui.selection, "folderErr", colors::errColor, TextSize::S13, ui.folderErr)));
        }
    } else {
        kids.push_back(gap(6));
        // TRANSLATORS: the hint in the empty folder editor.
        std::vector<Child> line{flexed(1, editorBox(ui.pathEd, tr("Folder path"))), hgap(8),
                                // TRANSLATORS: a button: opens the desktop's folder dialog.
                                rigid(button(ui.browseBtn, tr("Browse\xE2\x80\xA6"), false, !ui.busy))};
        if (!ui.cfg.AddOns.empty()) {
            line.push_back(hgap(8));
            line.push_back(rigid(button(ui.cancelBtn, tr("Cancel"), false, !ui.busy)));
        }
        kids.push_back(rigid([line](const Ctx& k) { return row(k, line); }));
        kids.push_back(gap(8));
        kids.push_back(rigid(messageLine(ui)));
        kids.push_back(rigid(foundList(ui)));
    }
    return panel(c, [&kids](const Ctx& k) { return column(k, kids); });
}

} // namespace velmo
