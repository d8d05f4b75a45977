#include "install_action.h"

#include "amount.h"
#include "check.h"
#include "config.h"
#include "environment.h"
#include "folder_dialog.h"
#include "fsops.h"
#include "install_and_remember.h"
#include "paths.h"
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

namespace {

// The install task has ended: the window is free again.
void idle(UI& ui) {
    ui.busy = false;
    ui.downloading = false;
    ui.stopCtx.reset();
    ui.got = {};
}

// An install ran to its end, well or not; done is the sentence for success.
void finished(UI& ui, const InstallOutcome& out, const std::string& done) {
    idle(ui);
    if (out.changed && !ui.checking)
        startCheck(ui);
    if (out.failed) {
        ui.status.clear();
        // TRANSLATORS: an install that failed; the reason follows, joined as in "%1$s: %2$s".
        ui.err = causedText(tr("Couldn't install"), out.failed);
        return;
    }
    ui.cfg = out.settings;
    ui.folderErr.clear();
    if (out.notRemembered)
        // TRANSLATORS: the reason follows, joined as in "%1$s: %2$s".
        ui.err = causedText(tr("Installed, but couldn't remember the folder"), out.notRemembered);
    ui.installed = true;
    ui.editing = false;
    ui.status = done;
    if (out.leftBehind)
        ui.status += " " + out.leftBehind.text();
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
            if (out.overtaken != Overtaken::No) {
                idle(*p);
                overtakenBy(*p, out, release);
                return;
            }
            // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e" (date and short commit
            // id); /reload is the game's chat command and stays as it is.
            finished(*p, out, trf("Installed %s. Restart the game, or type /reload if it's running.", {release->Name()}));
        });
    });
}

namespace {

// TRANSLATORS: the title of the desktop's file dialog that picks the add-on's archive.
const char* const fileDialogTitle = N_("Pick the Velmo UI .zip file you downloaded");
// TRANSLATORS: the file dialog's filter: only .zip files are shown under this name.
const char* const zipFilter = N_("Zip archives");
// TRANSLATORS: zenity is the name of a program.
const char* const noFileDialog = N_("No file dialog here (zenity isn't installed); use velmo-ui-installer --update --archive FILE instead.");

// Where the dialog opens: the user's downloads, where a browser put the file.
std::string dialogStart() {
    std::string downloads = homeFolder() + "/Downloads/";
    return fs::isDir(downloads) ? downloads : "";
}

// On the install task: the file asked for, checked and installed into target.
void installFromFile(UI& ui, const std::string& target) {
    Result<std::string> picked = pickFile(tr(fileDialogTitle), dialogStart(), tr(zipFilter), "*.zip *.ZIP");
    if (!picked) {
        later(ui, [&] {
            idle(ui);
            if (!picked.error().is(ErrorKind::Cancelled))
                ui.err = tr(noFileDialog);
        });
        return;
    }
    const std::string name = path::base(picked.value());
    later(ui, [&] { ui.status = InstallingFromText(name); });
    Result<ChosenArchive> archive = OpenChosenArchive(picked.value());
    InstallOutcome out;
    if (archive)
        out = InstallChosenAndRemember(archive.value(), target, {});
    else
        out.failed = archive.error();
    later(ui, [&] { finished(ui, out, InstalledFromText(name)); });
}

} // namespace

bool canInstallFromFile(const UI& ui) { return !ui.busy && !ui.target().empty(); }

void installFromFile(UI& ui) {
    ui.chosen.reset();
    ui.busy = true;
    ui.status.clear();
    ui.err.clear();
    UI* p = &ui;
    startTask([p, target = ui.target()] { installFromFile(*p, target); });
}

void stop(UI& ui) {
    // Once unpacking has begun the install task no longer listens.
    if (ui.downloading)
        ui.stopCtx->cancel();
}

} // namespace velmo
