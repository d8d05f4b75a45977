#include "install_and_remember.h"

#include "config.h"

namespace velmo {

InstallOutcome InstallAndRemember(const HttpClient& client, const Context& ctx, const std::string& addons,
                                  const Release& release, const InstallWatch& watch) {
    InstallOutcome out;
    InstallWatch remembering = watch;
    // Saved the moment the new copy is live, before the old one is removed:
    // a close in between leaves settings that match what is installed.
    remembering.swapped = [&] {
        out.settings = {addons, release.Commit, release.File};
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
    return out;
}

} // namespace velmo
