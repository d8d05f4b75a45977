#include "check_command.h"

#include "interrupt.h"
#include "output.h"
#include "release.h"
#include "target_folder.h"
#include "translate.h"
#include "wait_note.h"

#include <ctime>

namespace velmo::cli {

namespace {

// Whether the folder holds the newest version, as far as it can be told.
bool upToDate(const Folder& f, const Release& r) {
    return f.installed && !f.commit.empty() && ChangesSince(r, f.commit) == 0;
}

std::string verdict(const Folder& f, const Release& r) {
    if (keptBack(f, r))
        return keptText(f, r);
    if (!f.installed)
        // TRANSLATORS: the check's verdict when the folder has no Velmo UI yet; --update is the
        // option that installs it and stays as it is.
        return tr("Not installed yet; --update installs it");
    if (f.commit.empty())
        return tr("Update available");
    size_t n = ChangesSince(r, f.commit);
    if (n == 0)
        return tr("Up to date");
    // TRANSLATORS: %d counts the changes newer than the installed version ("yours").
    return trnf("Update available \xC2\xB7 %d change since yours",
                "Update available \xC2\xB7 %d changes since yours", n, {n});
}

} // namespace

int runCheck(const Options& o, const HttpClient& client) {
    Result<Folder> f = chooseFolder(o.folder);
    if (!f) {
        complain(f.error().text());
        return exitFailed;
    }
    // TRANSLATORS: %s is the AddOns folder's path.
    say(trf("Folder: %s", {f->addons}));
    // TRANSLATORS: %s is the installed version, e.g. "2026-12-01 · 3fa9c1e" (date and short commit
    // id), or "Not installed" or "Installed (version unknown)".
    say(trf("Installed version: %s", {installedText(f.value())}));
    Context ctx;
    StopOnInterrupt stopper(ctx);
    Result<Release> r = FetchRelease(client, ctx);
    if (!r) {
        NoteWaitOf(client.host(), r.error(), std::time(nullptr));
        complain(r.error().text());
        return r.error().is(ErrorKind::Cancelled) ? exitInterrupted : exitFailed;
    }
    // TRANSLATORS: %s is the newest version, e.g. "2026-12-01 · 3fa9c1e" (date and short commit id).
    say(trf("Latest: %s", {r->Name()}));
    say(verdict(f.value(), r.value()));
    // Kept: nothing for a launcher to do.
    return upToDate(f.value(), r.value()) || keptBack(f.value(), r.value()) ? exitOk : exitUpdateAvailable;
}

} // namespace velmo::cli
