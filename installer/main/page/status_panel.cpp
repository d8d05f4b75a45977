// What is installed, what is newest, and the install and check buttons.
#include "install_action.h"
#include "panels.h"
#include "release.h"
#include "translate.h"
#include "ui.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

struct Badge {
    std::string text;
    Color color{};
};

std::string installedText(const UI& ui) {
    if (ui.editing || !ui.installed)
        // TRANSLATORS: the value of the "Installed" line: the add-on (Velmo UI) is not in the folder.
        return trc("installed version", "Not installed");
    if (ui.cfg.Installed.empty())
        // TRANSLATORS: the value of the "Installed" line: the add-on is in the folder, but not which version.
        return tr("Installed (version unknown)");
    // A version installed from a file is remembered without its day: the list has it.
    if (ui.release && ReleaseName(ui.cfg.File).find("\xC2\xB7") == std::string::npos)
        for (const Change& c : ui.release->Changes)
            if (c.Commit == ui.cfg.Installed)
                return releaseFor(c).Name();
    return ReleaseName(ui.cfg.File);
}

std::string latestText(const UI& ui) {
    if (ui.release)
        return ui.release->Name();
    // TRANSLATORS: the value of the "Latest" line: "Unknown" stands for the newest version when
    // the check for it failed; "Checking…" is shown there while the check runs.
    return !ui.checking && !ui.fetchErr.empty() ? tr("Unknown") : tr("Checking\xE2\x80\xA6");
}

bool isCurrent(const UI& ui) {
    bool known = !ui.editing && ui.installed && !ui.cfg.Installed.empty();
    return known && ui.release && ui.release->Commit == ui.cfg.Installed;
}

// The player installed a version other than the newest, which the timer and
// launchers leave in place; Update still installs the newest.
bool isKept(const UI& ui) {
    bool known = !ui.editing && ui.installed && !ui.cfg.Installed.empty();
    return known && ui.cfg.Kept == ui.cfg.Installed && ui.release && !isCurrent(ui);
}

// The badge and the install button's label, first matching case wins.
std::pair<Badge, std::string> badgeAndLabel(const UI& ui) {
    // TRANSLATORS: a button: installs the add-on's newest version. The same word answers the
    // question "Install %s?" asked before an older version goes in.
    const char* install = tr("Install");
    if (!ui.release)
        return {{}, install};
    if (isCurrent(ui)) {
        // TRANSLATORS: a button: installs the newest version again, over the same version.
        const char* reinstall = tr("Reinstall");
        // TRANSLATORS: a badge: the installed version is the newest.
        return {{tr("Up to date"), colors::okColor}, reinstall};
    }
    // TRANSLATORS: a button: installs the newest version over the older one.
    const char* update = tr("Update");
    if (isKept(ui))
        // TRANSLATORS: a badge: the player chose the installed, older version, and it is kept.
        return {{tr("Kept at this version"), colors::accent}, update};
    if (!ui.editing && ui.installed) {
        // TRANSLATORS: a badge: a newer version than the installed one is available.
        return {{tr("Update available"), colors::accent}, update};
    }
    return {{}, install};
}

// The titles' column of the version lines, in dp: 80, or the widest title and
// a gap after it where a language's titles are longer.
float titleColumn(const Ctx& c, std::initializer_list<const char*> titles) {
    Ctx measure = c;
    measure.draw = false;
    measure.min = {};
    float widest = 0;
    for (const char* title : titles)
        widest = std::max(widest, text(colors::muted, TextSize::S14, title)(measure).size.x);
    return std::max(80.0f, widest * 100 / c.px(100) + 12);  // (px() rounds: a small one is no scale)
}

Widget labelledLine(float columnDp, const char* title, std::string value) {
    return [columnDp, title, value = std::move(value)](const Ctx& c) {
        return row(c, {rigid(minWidth(columnDp, text(colors::muted, TextSize::S14, title))),
                       flexed(1, text(colors::fg, TextSize::S14, value))});
    };
}

// w at its own width on a line of its own, where a column would stretch it.
Widget alone(Widget w) {
    return [w = std::move(w)](const Ctx& c) { return row(c, {rigid(w)}); };
}

// A thin bar across the panel: the track raised, the part done in accent.
Widget progressBar(const Progress& p) {
    float done = static_cast<float>(std::min<double>(1, static_cast<double>(p.received) / static_cast<double>(p.total)));
    return [done](const Ctx& c) {
        Vec size{c.max.x, c.px(2)};
        Vec part{std::floor(size.x * done), size.y};
        if (c.draw) {
            fillRect(c, c.pos, size, colors::raised, 0);
            fillRect(c, c.pos, part, colors::accent, 0);
            for (auto [color, s] : {std::pair{colors::raised, size}, std::pair{colors::accent, part}})
                record(c, {Drawn::Kind::Bar, "", color, color, c.pos.x, c.pos.y, s.x, s.y, true, 0, {}});
        }
        return Dims{size, 0};
    };
}

// Install, Stop while the download can still be stopped, and Check for updates.
Dims buttonRow(UI& ui, const std::string& label, const Ctx& c) {
    std::vector<Child> kids{rigid(button(ui.installBtn, label, !isCurrent(ui), ui.canInstall())), hgap(8)};
    if (ui.downloading) {
        // TRANSLATORS: a button: stops the download; nothing is changed.
        kids.push_back(rigid(button(ui.stopBtn, tr("Stop"), false, !ui.stopCtx->cancelled())));
        kids.push_back(hgap(8));
    }
    kids.push_back(rigid(button(ui.checkBtn, tr("Check for updates"), false, !ui.checking && !ui.busy)));
    return row(c, kids);
}

// Before an older version goes in, the page asks once, where the result line goes.
Widget question(UI& ui) {
    const bool replaces = !ui.editing && ui.installed && !ui.cfg.Installed.empty();
    // TRANSLATORS: asked before an older version goes in; %1$s is the installed version and %2$s
    // the one chosen, each shown as e.g. "2026-12-01 · 3fa9c1e" (date and short commit id).
    std::string line = replaces ? trf("Replace %1$s with %2$s?", {ReleaseName(ui.cfg.File), ui.chosen->Name()})
                                // TRANSLATORS: asked before an older version goes in where none is
                                // installed; %s is the version chosen, e.g. "2026-12-01 · 3fa9c1e"
                                // (date and short commit id). The "Install" button answers it.
                                : trf("Install %s?", {ui.chosen->Name()});
    // TRANSLATORS: a button that answers "Replace … with …?" ("Install" answers "Install …?"):
    // installs the version chosen.
    Widget answers = [&ui, yes = std::string(replaces ? tr("Replace") : tr("Install"))](const Ctx& k) {
        return row(k, {rigid(button(ui.replaceBtn, yes, true, ui.canInstall())), hgap(8),
                       // TRANSLATORS: a button: closes the question or the folder editor and changes nothing.
                       rigid(button(ui.keepBtn, tr("Cancel"), false, true))});
    };
    Widget ask = text(colors::fg, TextSize::S13, line);
    return [ask, answers](const Ctx& k) { return column(k, {rigid(ask), gap(8), rigid(answers)}); };
}

} // namespace

Dims state(UI& ui, const Ctx& c) {
    auto [badge, label] = badgeAndLabel(ui);
    // TRANSLATORS: the title of the line that shows the installed version.
    const char* installedTitle = trc("version line", "Installed");
    // TRANSLATORS: the title of the line that shows the newest version the service offers.
    const char* latestTitle = tr("Latest");
    const float titlesDp = titleColumn(c, {installedTitle, latestTitle});
    std::vector<Child> kids{
        rigid(labelledLine(titlesDp, installedTitle, installedText(ui))),
        gap(4),
        rigid(labelledLine(titlesDp, latestTitle, latestText(ui))),
    };
    if (!badge.text.empty()) {
        kids.push_back(gap(10));
        kids.push_back(rigid(text(badge.color, TextSize::S14, badge.text)));
    }
    if (isKept(ui)) {
        kids.push_back(gap(4));
        // TRANSLATORS: below the badge "Kept at this version"; %s is the newest version, e.g.
        // "2026-12-01 · 3fa9c1e". "Update" is the button's label.
        kids.push_back(rigid(text(colors::muted, TextSize::S13,
                                  trf("The newest, %s, is there. Updates by the timer or a launcher leave this "
                                      "version in place; Update installs the newest.",
                                      {ui.release->Name()}))));
    }
    if (!ui.checking && !ui.fetchErr.empty()) {
        kids.push_back(gap(10));
        kids.push_back(rigid(selectableText(ui.selection, "fetch", colors::errColor, TextSize::S13, ui.fetchErr)));
    }
    kids.push_back(gap(14));
    kids.push_back(rigid([&ui, l = label](const Ctx& k) { return buttonRow(ui, l, k); }));
    kids.push_back(gap(8));
    // TRANSLATORS: a button: opens the desktop's file dialog to install the add-on from a .zip file
    // the player downloaded (when the service can't be reached).
    kids.push_back(rigid(alone(button(ui.fileBtn, tr("Install from a file\xE2\x80\xA6"), false, canInstallFromFile(ui)))));
    if (ui.chosen) {
        kids.push_back(gap(10));
        kids.push_back(rigid(question(ui)));
    } else if (!ui.status.empty()) {
        kids.push_back(gap(10));
        kids.push_back(rigid(selectableText(ui.selection, "status", colors::okColor, TextSize::S13, ui.status)));
    }
    if (ui.busy && ui.got.total > 0) {
        kids.push_back(gap(6));
        kids.push_back(rigid(progressBar(ui.got)));
    }
    if (!ui.err.empty()) {
        kids.push_back(gap(10));
        kids.push_back(rigid(selectableText(ui.selection, "err", colors::errColor, TextSize::S13, ui.err)));
    }
    return panel(c, [&kids](const Ctx& k) { return column(k, kids); });
}

} // namespace velmo
