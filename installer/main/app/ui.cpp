#include "ui.h"

#include "recovery.h"
#include "release.h"

#include <algorithm>
#include <thread>

namespace velmo {

std::string UI::target() const { return editing ? resolved : cfg.AddOns; }

bool UI::canInstall() const { return !busy && release && !target().empty(); }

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
    return !pathEd.events.empty() || focus.requested > 0 || focus.settling;
}

void Focus::step(bool back) {
    visible = true;
    if (last.empty())
        return;
    const size_t n = last.size();
    auto it = std::find(last.begin(), last.end(), on);
    if (it != last.end()) {
        size_t i = static_cast<size_t>(it - last.begin());
        on = last[(i + (back ? n - 1 : 1)) % n];
        return;
    }
    // The focused element is gone: go on from its neighbour when that is still there.
    const void* near = back ? before : after;
    on = std::find(last.begin(), last.end(), near) != last.end() ? near : back ? last.back() : last.front();
}

void later(UI& ui, const std::function<void()>& fn) {
    {
        std::lock_guard<std::mutex> lk(ui.mu);
        fn();
    }
    ui.redraw();
}

void startTask(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

void check(UI& ui) {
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
        ui->focus.on = &ui->pathEd;  // ready for a paste
    }
    UI* p = ui.get();
    startTask([p] { check(*p); });
    return ui;
}

} // namespace velmo
