#include "update_command.h"

#include "config.h"
#include "install_and_remember.h"
#include "interrupt.h"
#include "notify.h"
#include "output.h"
#include "progress.h"
#include "release.h"
#include "target_folder.h"
#include "translate.h"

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

private:
    void tell(const std::string& summary, const std::string& body) {
        if (!notify_)
            return;
        if (Error e = notifyDesktop(summary, body))
            complain(e.text());  // the update's own outcome stands
    }

    bool notify_;
};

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

} // namespace

int runUpdate(const Options& o, const HttpClient& client) {
    Report report(o);
    Result<Folder> f = chooseFolder(o.folder);
    if (!f)
        return report.failed(f.error());
    Context ctx;
    StopOnInterrupt stopper(ctx);
    ProgressLine progress(stdout, ::isatty(STDOUT_FILENO) == 1);
    progress.step(tr("Checking for updates\xE2\x80\xA6"));
    Result<Release> newest = FetchRelease(client, ctx);
    if (!newest) {
        progress.end();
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
    progress.step(trf("Downloading %s\xE2\x80\xA6", {release.Name()}));
    InstallWatch watch{[&](const Progress& p) { progress.amount(p); }, [&] { progress.downloaded(); }};
    InstallOutcome out =
        InstallAndRemember(client, ctx, f->addons, release, watch, {release.Commit != newest->Commit});
    progress.end();
    if (out.failed)
        return report.failed(Error::caused(tr("Not installed"), out.failed));
    say(trf("Installed %s. Restart the game, or type /reload if it's running.", {release.Name()}));
    if (out.notRemembered)
        return report.failed(Error::caused(tr("Installed, but couldn't remember the folder"), out.notRemembered));
    report.updated(release);
    return exitOk;
}

} // namespace velmo::cli
