#include "update_command.h"

#include "install_and_remember.h"
#include "interrupt.h"
#include "output.h"
#include "progress.h"
#include "release.h"
#include "target_folder.h"
#include "translate.h"
#include "wait_note.h"

#include <ctime>

#include <unistd.h>

namespace velmo::cli {

namespace {

int failed(const Error& e) {
    complain(e.text());
    return e.is(ErrorKind::Cancelled) ? exitInterrupted : exitFailed;
}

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

} // namespace

int runUpdate(const Options& o, const HttpClient& client) {
    Result<Folder> f = chooseFolder(o.folder);
    if (!f)
        return failed(f.error());
    if (Error e = stillWaiting(client))
        return failed(e);
    Context ctx;
    StopOnInterrupt stopper(ctx);
    ProgressLine progress(stdout, ::isatty(STDOUT_FILENO) == 1);
    progress.step(tr("Checking for updates\xE2\x80\xA6"));
    Result<Release> newest = FetchRelease(client, ctx);
    if (!newest) {
        progress.end();
        NoteWaitOf(client.host(), newest.error(), std::time(nullptr));
        return failed(newest.error());
    }
    Result<Release> r = wanted(o, newest.value());
    if (!r) {
        progress.end();
        return failed(r.error());
    }
    const Release& release = r.value();
    if (f->installed && f->commit == release.Commit) {
        progress.end();
        // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e" (date and short commit id).
        say(o.commit ? trf("%s is installed already.", {release.Name()})
                     // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e".
                     : trf("Up to date: %s is installed.", {release.Name()}));
        return exitOk;
    }
    InstallWatch watch{[&](const Progress& p) { progress.amount(p); },
                       [&] {
                           progress.downloaded();
                           // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e"; shown while the
                           // downloaded archive is unpacked, checked and put in place.
                           progress.step(trf("Installing %s\xE2\x80\xA6", {release.Name()}));
                       }};
    // Told only once the folder is checked and held: a refusal comes first.
    watch.starting = [&] { progress.step(trf("Downloading %s\xE2\x80\xA6", {release.Name()})); };
    InstallOutcome out = InstallAndRemember(client, ctx, f->addons, release, watch);
    progress.end();
    if (out.failed) {
        NoteWaitOf(client.host(), out.failed, std::time(nullptr));
        return failed(Error::caused(tr("Not installed"), out.failed));
    }
    say(trf("Installed %s. Restart the game, or type /reload if it's running.", {release.Name()}));
    if (out.leftBehind)
        complain(out.leftBehind.text());  // the install stands: still a success
    if (out.notRemembered)
        return failed(Error::caused(tr("Installed, but couldn't remember the folder"), out.notRemembered));
    return exitOk;
}

} // namespace velmo::cli
