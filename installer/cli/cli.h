// The program started with arguments: checks and updates without a window,
// for game launchers, scripts and timers.
#pragma once

#include "http.h"

namespace velmo::cli {

// Runs the command the arguments ask for and returns the exit status.
// Touches no display.
int runCommandLine(int argc, char** argv, const HttpClient& client);

} // namespace velmo::cli
