/*
 * Turns the argument list into one command and its exit status: parsing comes first, then the
 * chosen mode prints its text here or returns the status of the function it calls.
 */
#include "cli.h"

#include "check_command.h"
#include "help.h"
#include "menu_command.h"
#include "options.h"
#include "output.h"
#include "translate.h"
#include "update_command.h"
#include "version.h"

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace velmo::cli {

int runCommandLine(int argc, char** argv, const HttpClient& client) {
    // Skips the program's name, so argc must be at least 1.
    std::vector<std::string> args(argv + 1, argv + argc);
    Result<Options> o = parseOptions(args);
    if (!o) {
        std::fprintf(stderr, "velmo-ui-installer: %s\n%s", o.error().text().c_str(), usageText().c_str());
        return exitUsage;
    }
    switch (o->mode) {
    case Mode::Help:
        // Output that is not a terminal counts as 0 columns, which gives width 79; a 50-column
        // terminal gives 49.
        std::fputs(helpText(helpWidth(::isatty(STDOUT_FILENO) == 1 ? terminalColumns(stdout) : 0)).c_str(), stdout);
        return exitOk;
    case Mode::Version:
        say(std::string("velmo-ui-installer (Velmo UI Installer) ") + version);
        return exitOk;
    case Mode::Check:
        return runCheck(o.value(), client);
    case Mode::Update:
        return runUpdate(o.value(), client);
    case Mode::AddToMenu:
        return runAddToMenu();
    case Mode::RemoveFromMenu:
        return runRemoveFromMenu();
    }
    // Each case above returns, so only a mode without a case gets here and counts as failed.
    return exitFailed;
}

} // namespace velmo::cli
