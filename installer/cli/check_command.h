// --check: what is installed, what is newest, and how many changes are newer.
#pragma once

#include "http.h"
#include "options.h"
#include "records.h"

#include <string>

namespace velmo::cli {

// Returns exitOk when up to date, exitUpdateAvailable when --update would
// install something, exitFailed (or exitInterrupted) when it can't tell.
int runCheck(const Options& o, const HttpClient& client);

// How many of the release's changes are newer than the installed commit:
// its place in the list, or all of them when it is not there.
size_t newerChanges(const Release& r, const std::string& installed);

} // namespace velmo::cli
