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

} // namespace velmo::cli
