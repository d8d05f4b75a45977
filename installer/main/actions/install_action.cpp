#include "install_action.h"

#include "amount.h"
#include "install_and_remember.h"
#include "ui.h"

#include <chrono>

namespace velmo {

namespace {

using Clock = std::chrono::steady_clock;

// At most this many progress frames a second; the eye wants no more.
constexpr auto reportEvery = std::chrono::milliseconds(100);

// Hands the download's progress to the window, on the install task. Reports
// come often and mostly repeat; only a change, and no more than one per
// reportEvery, reaches the window, so a stalled download draws no frames.
class ProgressReporter {
public:
    ProgressReporter(UI& ui, std::string line) : ui_(ui), line_(std::move(line)) {}

    void operator()(const Progress& p) {
        latest_ = p;
        heard_ = true;
        Clock::time_point now = Clock::now();
        if (p == shown_ || now - shownAt_ < reportEvery)
            return;
        shown_ = p;
        shownAt_ = now;
        show(p, true);
    }
    // The download is whole: its last amount stays on screen and Stop goes.
    void unpacking() {
        if (heard_)
            show(latest_, false);
        else
            later(ui_, [&ui = ui_] { ui.downloading = false; });
    }

private:
    void show(const Progress& p, bool stoppable) {
        std::string status = line_ + " " + amountText(p);
        later(ui_, [&ui = ui_, &p, &status, stoppable] {
            ui.got = p;
            ui.status = status;
            ui.downloading = stoppable;
        });
    }

    UI& ui_;
    std::string line_;
    Progress latest_, shown_;
    bool heard_ = false;
    Clock::time_point shownAt_{};
};

} // namespace

void install(UI& ui) { install(ui, ui.release); }

void install(UI& ui, std::shared_ptr<const Release> release) {
    std::string target = ui.target();
    ui.chosen.reset();
    std::string line = "Downloading " + release->Name() + "\xE2\x80\xA6";
    auto ctx = std::make_shared<Context>();
    ui.busy = true;
    ui.downloading = true;
    ui.stopCtx = ctx;
    ui.got = {};
    ui.status = line;
    ui.err.clear();
    UI* p = &ui;
    startTask([p, target, release, line, ctx] {
        ProgressReporter reporter(*p, line);
        InstallWatch watch{[&](const Progress& got) { reporter(got); }, [&] { reporter.unpacking(); }};
        InstallOutcome out = InstallAndRemember(*p->client, *ctx, target, *release, watch);
        later(*p, [&] {
            p->busy = false;
            p->downloading = false;
            p->stopCtx.reset();
            p->got = {};
            if (out.failed) {
                p->status.clear();
                p->err = "Not installed: " + out.failed.text();
                return;
            }
            p->cfg = out.settings;
            if (out.notRemembered)
                p->err = "Installed, but couldn't remember the folder: " + out.notRemembered.text();
            p->installed = true;
            p->editing = false;
            p->status = "Installed " + release->Name() + ". Restart the game, or type /reload if it's running.";
        });
    });
}

void stop(UI& ui) {
    // Once unpacking has begun the install task no longer listens.
    if (ui.downloading)
        ui.stopCtx->cancel();
}

} // namespace velmo
