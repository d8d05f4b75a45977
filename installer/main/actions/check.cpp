#include "check.h"

#include "release.h"
#include "resolve.h"
#include "ui.h"

namespace velmo {

void check(UI& ui) {
    std::string remembered;
    {
        std::lock_guard<std::mutex> lk(ui.mu);
        remembered = ui.cfg.AddOns;
    }
    // The remembered folder may have gone since (a drive not mounted, the game moved).
    Error folder = remembered.empty() ? Error() : CheckTarget(remembered);
    later(ui, [&] {
        ui.checking = true;
        ui.fetchErr.clear();
        if (ui.cfg.AddOns == remembered)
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

} // namespace velmo
