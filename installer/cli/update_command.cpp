#include "update_command.h"

#include "config.h"
#include "install_and_remember.h"
#include "interrupt.h"
#include "notify.h"
#include "output.h"
#include "paths.h"
#include "progress.h"
#include "release.h"
#include "target_folder.h"
#include "translate.h"
#include "wait_note.h"

#include <ctime>
#include <functional>

#include <unistd.h>

namespace velmo::cli {

namespace {

// Where the run's outcome goes besides standard output and error: the
// desktop, when nobody watches the terminal (a timer, a launcher, a script).
class Report {
public:
    explicit Report(const Options& o) : notify_(o.notify.value_or(::isatty(STDOUT_FILENO) != 1)) {}

    int failed(const Error& e) {
        complain(e.text());
        if (e.is(ErrorKind::Cancelled))
            return exitInterrupted;  // the user stopped it, and knows
        // TRANSLATORS: a desktop notification's title; the reason is its text.
        tell(tr("Velmo UI couldn't be updated"), e.text());
        return exitFailed;
    }
    void updated(const Release& r) {
        // TRANSLATORS: a desktop notification's title and text, after an update the player didn't
        // watch; %s is the version, e.g. "2026-12-01 · 3fa9c1e"; /reload stays as it is.
        tell(tr("Velmo UI updated"),
             trf("Velmo UI was updated to %s. Restart the game, or type /reload if it's running.", {r.Name()}));
    }
    void installed(const std::string& sentence) { tell(tr("Velmo UI updated"), sentence); }

private:
    void tell(const std::string& summary, const std::string& body) {
        if (!notify_)
            return;
        if (Error e = notifyDesktop(summary, body))
            complain(e.text());  // the update's own outcome stands
    }

    bool notify_;
};

// A timer or a launcher runs us with no terminal to type in; a player at a
// terminal may try again whenever they like.
bool unattended() { return ::isatty(STDIN_FILENO) != 1; }

// The service asked an earlier run to wait and the time has not come: an
// unattended run does not ask it again before then.
Error stillWaiting(const HttpClient& client) {
    long long left = unattended() ? RemainingWait(client.host(), std::time(nullptr)) : 0;
    if (left == 0)
        return {};
    // TRANSLATORS: %1$s is the service's host name, e.g. gitlab.com; %2$s how long is left, e.g.
    // "5 minutes" or "23 hours". Said by an update that runs on its own (a timer) and skips its turn.
    return Error(trf("%1$s asked to wait (too many requests); not asking again for %2$s", {client.host(), waitText(left)}),
                 ErrorKind::RateLimited);
}

// The release to install: the newest, or the one --commit names.
Result<Release> wanted(const Options& o, const Release& newest) {
    if (!o.commit)
        return newest;
    return ReleaseAt(newest, *o.commit);
}

// The version is there already; --commit naming one other than the newest
// keeps it from now on, as installing it would have.
int alreadyThere(const Options& o, const Folder& f, const Release& release, const Release& newest, Report& report) {
    if (!o.commit) {
        // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e".
        say(trf("Up to date: %s is installed.", {release.Name()}));
        return exitOk;
    }
    // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e" (date and short commit id).
    say(trf("%s is installed already.", {release.Name()}));
    const bool keep = release.Commit != newest.Commit;
    if (keep == f.kept)
        return exitOk;
    Config cfg = f.cfg;
    cfg.Kept = keep ? release.Commit : "";
    if (Error e = Save(cfg))
        return report.failed(Error::caused(tr("Couldn't remember to keep this version"), e));
    Folder now = f;
    now.cfg = cfg;
    now.kept = keep;
    if (keep)
        say(keptText(now, newest));
    return exitOk;
}

int couldntInstall(const Error& why, Report& report) {
    // TRANSLATORS: an install that failed; the reason follows, joined as in "%1$s: %2$s".
    return report.failed(Error::caused(tr("Couldn't install"), why));
}

// An install that went through: done said, with what it left behind (still a
// success), then told as succeeded; a folder not remembered fails the run.
int installed(const InstallOutcome& out, const std::string& done, Report& report, const std::function<void()>& succeeded) {
    say(done);
    if (out.leftBehind)
        complain(out.leftBehind.text());
    if (out.notRemembered)
        return report.failed(Error::caused(tr("Installed, but couldn't remember the folder"), out.notRemembered));
    succeeded();
    return exitOk;
}

// --archive: the player's own file installed, with no service asked at all.
int installFromFile(const std::string& file, const Folder& f, Report& report) {
    Result<ChosenArchive> archive = OpenChosenArchive(file);
    if (!archive)
        return couldntInstall(archive.error(), report);
    ProgressLine progress(stdout, ::isatty(STDOUT_FILENO) == 1);
    const std::string name = path::base(file);
    InstallWatch watch;
    watch.unpacking = [&] { progress.step(InstallingFromText(name)); };
    InstallOutcome out = InstallChosenAndRemember(archive.value(), f.addons, watch);
    progress.end();
    if (out.failed)
        return couldntInstall(out.failed, report);
    const std::string done = InstalledFromText(name);
    return installed(out, done, report, [&] { report.installed(done); });
}

} // namespace

int runUpdate(const Options& o, const HttpClient& client) {
    Report report(o);
    Result<Folder> f = chooseFolder(o.folder);
    if (!f)
        return report.failed(f.error());
    if (o.archive)
        return installFromFile(*o.archive, f.value(), report);
    if (Error e = stillWaiting(client))
        return report.failed(e);
    Context ctx;
    StopOnInterrupt stopper(ctx);
    ProgressLine progress(stdout, ::isatty(STDOUT_FILENO) == 1);
    progress.step(tr("Checking for updates\xE2\x80\xA6"));
    Result<Release> newest = FetchRelease(client, ctx);
    if (!newest) {
        progress.end();
        NoteWaitOf(client.host(), newest.error(), std::time(nullptr));
        return report.failed(newest.error());
    }
    if (!o.commit && keptBack(f.value(), newest.value())) {
        progress.end();
        say(keptText(f.value(), newest.value()));
        return exitOk;
    }
    Result<Release> r = wanted(o, newest.value());
    if (!r) {
        progress.end();
        return report.failed(r.error());
    }
    const Release& release = r.value();
    if (f->installed && f->commit == release.Commit) {
        progress.end();
        return alreadyThere(o, f.value(), release, newest.value(), report);
    }
    InstallWatch watch{[&](const Progress& p) { progress.amount(p); },
                       [&] {
                           progress.downloaded();
                           // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e"; shown while the
                           // downloaded archive is unpacked, checked and put in place.
                           progress.step(trf("Installing %s\xE2\x80\xA6", {release.Name()}));
                       }};
    // Told only once the folder is checked and held: a refusal comes first.
    watch.starting = [&] { progress.download(release.Name()); };
    InstallOutcome out =
        InstallAndRemember(client, ctx, f->addons, release, watch, {release.Commit != newest->Commit});
    progress.end();
    if (out.failed) {
        NoteWaitOf(client.host(), out.failed, std::time(nullptr));
        return couldntInstall(out.failed, report);
    }
    // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e"; /reload stays as it is.
    return installed(out, trf("Installed %s. Restart the game, or type /reload if it's running.", {release.Name()}),
                     report, [&] { report.updated(release); });
}

} // namespace velmo::cli
