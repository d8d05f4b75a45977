#include "check_command.h"

#include "interrupt.h"
#include "output.h"
#include "release.h"
#include "target_folder.h"

namespace velmo::cli {

namespace {

// Whether the folder holds the newest version, as far as it can be told.
bool upToDate(const Folder& f, const Release& r) {
    return f.installed && !f.commit.empty() && ChangesSince(r, f.commit) == 0;
}

std::string verdict(const Folder& f, const Release& r) {
    if (!f.installed)
        return "Not installed yet; --update installs it";
    if (f.commit.empty())
        return "Update available";
    size_t n = ChangesSince(r, f.commit);
    if (n == 0)
        return "Up to date";
    return "Update available \xC2\xB7 " + std::to_string(n) + (n == 1 ? " change" : " changes") + " since yours";
}

} // namespace

int runCheck(const Options& o, const HttpClient& client) {
    Result<Folder> f = chooseFolder(o.folder);
    if (!f) {
        complain(f.error().text());
        return exitFailed;
    }
    say("Folder: " + f->addons);
    say("Installed: " + installedText(f.value()));
    Context ctx;
    StopOnInterrupt stopper(ctx);
    Result<Release> r = FetchRelease(client, ctx);
    if (!r) {
        complain(r.error().text());
        return r.error().is(ErrorKind::Cancelled) ? exitInterrupted : exitFailed;
    }
    say("Latest: " + r->Name());
    say(verdict(f.value(), r.value()));
    return upToDate(f.value(), r.value()) ? exitOk : exitUpdateAvailable;
}

} // namespace velmo::cli
