#include "install_action.h"

#include "amount.h"
#include "check.h"
#include "config.h"
#include "install_and_remember.h"
#include "translate.h"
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
    ProgressReporter(UI& ui, std::string version, std::string installing)
        : ui_(ui), version_(std::move(version)), installing_(std::move(installing)) {}

    void operator()(const Progress& p) {
        Clock::time_point now = Clock::now();
        if (p == shown_ || now - shownAt_ < reportEvery)
            return;
        shown_ = p;
        shownAt_ = now;
        show(p);
    }
    // The download is whole: the line says what is being done now, with no
    // amount or bar, and Stop goes.
    void unpacking() {
        later(ui_, [&ui = ui_, &installing = installing_] {
            ui.got = {};
            ui.status = installing;
            ui.downloading = false;
        });
    }

private:
    void show(const Progress& p) {
        std::string status = downloadingText(version_, p);
        later(ui_, [&ui = ui_, &p, &status] {
            ui.got = p;
            ui.status = status;
        });
    }

    UI& ui_;
    std::string version_, installing_;
    Progress shown_;
    Clock::time_point shownAt_{};
};

} // namespace

void install(UI& ui) { install(ui, ui.release); }

namespace {

// The install did not run: the settings or the folder changed since the
// window looked (the timer, another window). The window takes in what they
// hold now, and a step back to an older version is asked about first.
void overtakenBy(UI& ui, const InstallOutcome& out, std::shared_ptr<const Release> release) {
    ui.cfg = out.changed->cfg;
    ui.installed = out.changed->installed;
    ui.editing = false;
    ui.status.clear();
    if (out.overtaken == Overtaken::WouldGoBack)
        ui.chosen = std::move(release);
    else if (out.overtaken == Overtaken::AlreadyThere)
        // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e" (date and short commit id).
        ui.status = trf("%s is installed already.", {release->Name()});
    if (!ui.checking)
        startCheck(ui);  // what was installed may be newer than the list the window has
}

} // namespace

void install(UI& ui, std::shared_ptr<const Release> release) {
    std::string target = ui.target();
    // Installing the newest ends keeping the add-on at an older version; any other keeps it.
    InstallTerms terms{ui.release && release->Commit != ui.release->Commit,
                       FolderView{ui.cfg, ui.editing ? IsInstalled(target) : ui.installed}};
    ui.chosen.reset();
    // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e"; shown while the downloaded
    // archive is unpacked, checked and put in place.
    std::string installing = trf("Installing %s\xE2\x80\xA6", {release->Name()});
    auto ctx = std::make_shared<Context>();
    ui.busy = true;
    ui.downloading = true;
    ui.stopCtx = ctx;
    ui.got = {};
    ui.status = downloadingText(release->Name());
    ui.err.clear();
    UI* p = &ui;
    startTask([p, target, release, installing, ctx, terms] {
        ProgressReporter reporter(*p, release->Name(), installing);
        InstallWatch watch{[&](const Progress& got) { reporter(got); }, [&] { reporter.unpacking(); }};
        InstallOutcome out = InstallAndRemember(*p->client, *ctx, target, *release, watch, terms);
        later(*p, [&] {
            p->busy = false;
            p->downloading = false;
            p->stopCtx.reset();
            p->got = {};
            if (out.overtaken != Overtaken::No) {
                overtakenBy(*p, out, release);
                return;
            }
            if (out.changed && !p->checking)
                startCheck(*p);
            if (out.failed) {
                p->status.clear();
                // TRANSLATORS: an install that failed; the reason follows, joined as in "%1$s: %2$s".
                p->err = causedText(tr("Couldn't install"), out.failed);
                return;
            }
            p->cfg = out.settings;
            p->folderErr.clear();
            if (out.notRemembered)
                // TRANSLATORS: the reason follows, joined as in "%1$s: %2$s".
                p->err = causedText(tr("Installed, but couldn't remember the folder"), out.notRemembered);
            p->installed = true;
            p->editing = false;
            // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e" (date and short commit
            // id); /reload is the game's chat command and stays as it is.
            p->status = trf("Installed %s. Restart the game, or type /reload if it's running.", {release->Name()});
            if (out.leftBehind)
                p->status += " " + out.leftBehind.text();
        });
    });
}

void stop(UI& ui) {
    // Once unpacking has begun the install task no longer listens.
    if (ui.downloading)
        ui.stopCtx->cancel();
}

} // namespace velmo
