// --update: brings the folder to the newest version (or the one --commit
// names) unless it has it already.
#pragma once

#include "http.h"
#include "install.h"
#include "options.h"

#include <string>

namespace velmo::cli {

// Returns exitOk when installed or already up to date, exitInterrupted when
// Ctrl+C stopped it, exitFailed otherwise.
int runUpdate(const Options& o, const HttpClient& client);

// How an install went, in sentences the window also uses.
struct InstallOutcome {
    bool installed = false;
    Error err;  // a failed install, or an install whose settings could not be saved
};

// The install the window does, and the settings as a successful install leaves them.
InstallOutcome installAndRemember(const HttpClient& client, const Context& ctx, const std::string& addons,
                                  const Release& release, const InstallWatch& watch);

} // namespace velmo::cli
