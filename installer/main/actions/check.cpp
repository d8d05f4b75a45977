#include "check.h"

#include "config.h"
#include "release.h"
#include "ui.h"

namespace velmo {

void check(UI& ui) {
    takeInSettings(ui);
    later(ui, [&] {
        ui.checking = true;
        ui.fetchErr.clear();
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
    const Config cfg = LoadConfig();
    const bool installed = !cfg.AddOns.empty() && IsInstalled(cfg.AddOns);
    later(ui, [&] {
        // A running install leaves the settings as it wrote them; an empty
        // file (gone, unreadable) is no reason to forget the folder shown.
        if (ui.busy || cfg.AddOns.empty() || (cfg == ui.cfg && installed == ui.installed))
            return;
        ui.cfg = cfg;
        ui.installed = installed;
        ui.status.clear();
    });
}

void startTakeInSettings(UI& ui) {
    UI* p = &ui;
    startTask([p] { takeInSettings(*p); });
}

} // namespace velmo
