#include "folder.h"

#include "folder_dialog.h"
#include "recovery.h"
#include "resolve.h"
#include "search.h"
#include "translate.h"
#include "ui.h"

namespace velmo {

namespace {

// TRANSLATORS: the title of the desktop's folder dialog; _classic_beta_ and AddOns are folder names.
const char* const dialogTitle = N_("Pick WoW Forever's _classic_beta_ or AddOns folder");
// TRANSLATORS: zenity is the name of a program.
const char* const noDialog = N_("No folder dialog here (zenity isn't installed); paste the path instead.");

} // namespace

void validate(UI& ui) {
    ui.resolved.clear();
    ui.pathErr.clear();
    if (ui.pathEd.text.empty())
        return;
    Result<std::string> r = ResolveAddOns(ui.pathEd.text);
    if (!r) {
        ui.pathErr = r.error().text();
        return;
    }
    ui.resolved = r.value();
    if (ui.resolved != ui.recovered) {
        // An install into this folder may have been cut off between its two
        // renames: the add-on goes back in place as soon as the folder is the target.
        ui.recovered = ui.resolved;
        startTask([addons = ui.resolved] { Recover(addons); });
    }
}

void browse(UI& ui) {
    std::string start;
    {
        std::lock_guard<std::mutex> lk(ui.mu);
        start = ui.pathEd.text.empty() ? ui.cfg.AddOns : ui.pathEd.text;
    }
    Result<std::string> picked = pickFolder(tr(dialogTitle), start);
    later(ui, [&] {
        if (picked) {
            ui.pathEd.set(picked.value());
            validate(ui);
        } else if (!picked.error().is(ErrorKind::Cancelled)) {
            ui.pathErr = tr(noDialog);
        }
    });
}

void startBrowse(UI& ui) {
    UI* p = &ui;
    startTask([p] { browse(*p); });
}

void pickFound(UI& ui) {
    for (size_t i = 0; i < ui.foundBtns.size() && i < ui.found.size(); ++i) {
        if (ui.foundBtns[i].clicked()) {
            ui.pathEd.set(ui.found[i].Folder);
            validate(ui);
        }
    }
}

void change(UI& ui) {
    ui.chosen.reset();  // asked about the folder that was
    ui.editing = true;
    ui.status.clear();
    ui.err.clear();
    ui.pathEd.set(ui.cfg.AddOns);
    validate(ui);
    startSearch(ui);
    ui.focus.on = &ui.pathEd;
}

void cancelChange(UI& ui) { ui.editing = false; }

} // namespace velmo
