#include "install_and_remember.h"

#include "config.h"
#include "release.h"

namespace velmo {

namespace {

// Whether what the folder holds now makes installing release pointless or a
// step back the caller did not ask about.
Overtaken overtaken(const FolderView& now, const std::string& addons, const Release& release, bool keep) {
    const Config& c = now.cfg;
    if (c.AddOns != addons || !now.installed || c.Installed.empty())
        return Overtaken::No;
    if (c.Installed == release.Commit)
        return Overtaken::AlreadyThere;
    // The release's list holds it and what came before it: what is installed
    // now is older only when it is in there.
    if (ChangesSince(release, c.Installed) == release.Changes.size())
        return Overtaken::WouldGoBack;
    if (!c.Kept.empty() && !keep)
        return Overtaken::Kept;
    return Overtaken::No;
}

} // namespace

InstallOutcome InstallAndRemember(const HttpClient& client, const Context& ctx, const std::string& addons,
                                  const Release& release, const InstallWatch& watch, const InstallTerms& terms) {
    InstallOutcome out;
    InstallWatch remembering = watch;
    if (terms.seen)
        remembering.held = [&]() -> Error {
            FolderView now{LoadConfig(), IsInstalled(addons)};
            if (now == *terms.seen)
                return {};
            out.changed = now;
            out.overtaken = overtaken(now, addons, release, terms.keep);
            if (out.overtaken == Overtaken::No)
                return {};
            // Not shown: the caller words what it does instead.
            return Error("overtaken");
        };
    // Saved the moment the new copy is live, before the old one is removed:
    // a close in between leaves settings that match what is installed.
    remembering.swapped = [&] {
        out.settings = {addons, release.Commit, release.File, terms.keep ? release.Commit : ""};
        out.notRemembered = Save(out.settings);
        if (watch.swapped)
            watch.swapped();
    };
    remembering.leftBehind = [&](const Error& e) {
        out.leftBehind = e;
        if (watch.leftBehind)
            watch.leftBehind(e);
    };
    out.failed = Install(client, ctx, addons, release, remembering);
    if (out.overtaken != Overtaken::No)
        out.failed = {};
    return out;
}

} // namespace velmo
