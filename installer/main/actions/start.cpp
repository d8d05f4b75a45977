#include "start.h"

#include "check.h"
#include "folder.h"
#include "recovery.h"
#include "search.h"
#include "ui.h"

namespace velmo {

std::unique_ptr<UI> newUI(const Theme* th, const HttpClient* client, std::function<void()> redraw, bool checkNow) {
    auto ui = std::make_unique<UI>();
    ui->th = th;
    ui->client = client;
    ui->redraw = std::move(redraw);
    ui->cfg = LoadConfig();
    startSearch(*ui);
    if (!ui->cfg.AddOns.empty()) {
        Recover(ui->cfg.AddOns);  // an install the last run was closed or crashed in
        ui->installed = IsInstalled(ui->cfg.AddOns);
    } else {
        ui->editing = true;
        validate(*ui);
        ui->focus.on = &ui->pathEd;  // ready for a paste
    }
    if (checkNow)
        startCheck(*ui);
    else
        ui->checking = true;  // as the check's first step will have it
    return ui;
}

} // namespace velmo
