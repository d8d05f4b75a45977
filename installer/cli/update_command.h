// --update: brings the folder to the newest version (or the one --commit
// names) unless it has it already.
#pragma once

#include "http.h"
#include "options.h"

#include <string>

namespace velmo::cli {

// Returns exitOk when installed or already up to date, exitInterrupted when
// Ctrl+C stopped it, exitFailed otherwise.
int runUpdate(const Options& o, const HttpClient& client);

} // namespace velmo::cli
