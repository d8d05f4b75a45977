/*
 * Fetches the newest release between two locked updates of the window's record, so ui.mu isn't
 * held by this task while the request blocks.
 */
#include "check.h"

#include "release.h"
#include "ui.h"

namespace velmo {

void check(UI& ui) {
    later(ui, [&] {
        ui.checking = true;
        ui.fetchErr.clear();
    });
    Result<Release> r = FetchRelease(*ui.client, Context::background());
    later(ui, [&] {
        ui.checking = false;
        // A failure leaves the release of an earlier check in place.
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
