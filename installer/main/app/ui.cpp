/*
 * Derives the window's values from its state on demand and lets background threads change that
 * state under its lock.
 */
#include "ui.h"

#include "release.h"

#include <thread>

namespace velmo {

// While editing, an empty resolved blocks installing even if cfg.AddOns is set.
std::string UI::target() const { return editing ? resolved : cfg.AddOns; }

bool UI::canInstall() const { return !busy && release && !target().empty(); }

size_t UI::newCount() const {
    if (!release || editing || !installed || cfg.Installed.empty())
        return 0;
    return ChangesSince(*release, cfg.Installed);
}

bool UI::eventsPending() const {
    for (const Clickable* c :
         {&installBtn, &stopBtn, &checkBtn, &browseBtn, &changeBtn, &cancelBtn, &versionBtn, &replaceBtn, &keepBtn, &fileBtn})
        if (c->clicks > 0)
            return true;
    return !pathEd.events.empty() || focus.requested > 0 || focus.settling;
}

void later(UI& ui, const std::function<void()>& fn) {
    {
        std::lock_guard<std::mutex> lk(ui.mu);
        fn();
    }
    // mu is already released here, so redraw never runs under it.
    ui.redraw();
}

// Nothing can join the thread, so whatever fn refers to must outlive it.
void startTask(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

} // namespace velmo
