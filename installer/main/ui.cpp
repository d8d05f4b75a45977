/*
 * Builds the installer window's state and fetches the release list on a detached thread. newUI
 * loads the settings, recovers and inspects the remembered folder, and only then starts check,
 * which writes its outcome through later. That helper changes the state under mu and then asks for
 * a redraw.
 */
#include "ui.h"

#include "recovery.h"
#include "release.h"

#include <thread>

namespace velmo {

std::string UI::target() const { return editing ? resolved : cfg.AddOns; }

bool UI::canInstall() const { return !busy && release && !target().empty(); }

// The installed commit's index in Changes is the count: at index 2, two changes come before it. A
// commit not found there gives the whole size.
size_t UI::newCount() const {
    if (!release || editing || !installed || cfg.Installed.empty())
        return 0;
    for (size_t i = 0; i < release->Changes.size(); ++i)
        if (release->Changes[i].Commit == cfg.Installed)
            return i;
    return release->Changes.size();
}

bool UI::eventsPending() const {
    for (const Clickable* c : {&installBtn, &stopBtn, &checkBtn, &browseBtn, &changeBtn, &cancelBtn})
        if (c->clicks > 0)
            return true;
    return !pathEd.events.empty();
}

void later(UI& ui, const std::function<void()>& fn) {
    {
        std::lock_guard<std::mutex> lk(ui.mu);
        fn();
    }
    // Runs after mu is released, so a redraw that takes mu can't deadlock here.
    ui.redraw();
}

void startTask(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

void check(UI& ui) {
    later(ui, [&] {
        ui.checking = true;
        ui.fetchErr.clear();
    });
    // Fetched between the two locked steps, so mu isn't held during the network wait.
    Result<Release> r = FetchRelease(*ui.client, Context::background());
    later(ui, [&] {
        ui.checking = false;
        if (!r)
            ui.fetchErr = r.error().text();
        else
            ui.release = std::make_shared<const Release>(std::move(r).value());
    });
}

std::unique_ptr<UI> newUI(const Theme* th, const HttpClient* client, std::function<void()> redraw) {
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
    }
    // The detached thread keeps this raw pointer, so the UI must outlive check.
    UI* p = ui.get();
    startTask([p] { check(*p); });
    return ui;
}

} // namespace velmo
