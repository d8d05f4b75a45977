#include "install_and_remember.h"

#include "config.h"

namespace velmo {

InstallOutcome InstallAndRemember(const HttpClient& client, const Context& ctx, const std::string& addons,
                                  const Release& release, const InstallWatch& watch) {
    InstallOutcome out;
    out.failed = Install(client, ctx, addons, release, watch);
    if (out.failed)
        return out;
    out.settings = {addons, release.Commit, release.File};
    out.notRemembered = Save(out.settings);
    return out;
}

} // namespace velmo
