#include "check.h"

#include "config.h"
#include "release.h"
#include "resolve.h"
#include "ui.h"

namespace velmo {

namespace {

// The settings file and whether the add-on is in the folder it remembers.
struct SettingsNow {
    Config cfg;
    bool installed = false;
};

SettingsNow readSettings() {
    SettingsNow s{LoadConfig()};
    s.installed = !s.cfg.AddOns.empty() && IsInstalled(s.cfg.AddOns);
    return s;
}

// With mu held.
void takeIn(UI& ui, const SettingsNow& s) {
    // A running install leaves the settings as it wrote them; an empty file
    // (gone, unreadable) is no reason to forget the folder shown.
    if (ui.busy || s.cfg.AddOns.empty() || (s.cfg == ui.cfg && s.installed == ui.installed))
        return;
    ui.cfg = s.cfg;
    ui.installed = s.installed;
    ui.status.clear();
}

} // namespace

void check(UI& ui) {
    const SettingsNow s = readSettings();
    // The remembered folder may have gone since (a drive not mounted, the game moved).
    Error folder = s.cfg.AddOns.empty() ? Error() : CheckTarget(s.cfg.AddOns);
    later(ui, [&] {
        takeIn(ui, s);
        ui.checking = true;
        ui.fetchErr.clear();
        if (!s.cfg.AddOns.empty() && ui.cfg.AddOns == s.cfg.AddOns)
            ui.folderErr = folder.text();
    });
    Result<Release> r = FetchRelease(*ui.client, Context::background());
    later(ui, [&] {
        ui.checking = false;
        if (!r)
            ui.fetchErr = r.error().text();
        else
            ui.release = std::make_shared<const Release>(std::move(r).value());
    });
}

void startCheck(UI& ui) {
    UI* p = &ui;
    startTask([p] { check(*p); });
}

void takeInSettings(UI& ui) {
    const SettingsNow s = readSettings();
    later(ui, [&] { takeIn(ui, s); });
}

void startTakeInSettings(UI& ui) {
    UI* p = &ui;
    startTask([p] { takeInSettings(*p); });
}

} // namespace velmo
