// An install as every front end runs it: the release put into the AddOns
// folder, then the settings left as a successful install leaves them.
#pragma once

#include "install.h"
#include "records.h"

#include <string>

namespace velmo {

struct InstallOutcome {
    Error failed;         // the install's own failure: nothing changed, settings included
    Error notRemembered;  // installed, but the settings file could not be written
    Error leftBehind;     // installed, but the sentence's leftovers (the old copy) could not be removed
    Config settings;      // after an install: what is remembered now, whether or not the file took it
};

// Installs release into addons and remembers the folder, the commit and the
// archive name, saved right after the swap, before the old copy is removed.
// release may be the newest or one built for an older change (releaseFor).
InstallOutcome InstallAndRemember(const HttpClient& client, const Context& ctx, const std::string& addons,
                                  const Release& release, const InstallWatch& watch = {});

} // namespace velmo
