// What the command line asks for, read from the program's arguments.
#pragma once

#include "result.h"

#include <optional>
#include <string>
#include <vector>

namespace velmo::cli {

enum class Mode { Check, Update, Help, Version, AddToMenu, RemoveFromMenu };

struct Options {
    Mode mode = Mode::Check;
    std::optional<std::string> folder;  // --folder PATH
    std::optional<std::string> commit;  // --commit ID (with --update)
    std::optional<std::string> archive = {};  // --archive FILE (with --update)
    std::optional<bool> notify = {};       // --notify, --no-notify (with --update); unset: when not on a terminal
};

// The options in args (the program's name left out), or one sentence saying
// what is wrong with them. --help, --version, --add-to-menu and --remove-from-menu
// end the reading where they stand.
Result<Options> parseOptions(const std::vector<std::string>& args);

// The exit statuses, as --help documents them.
inline constexpr int exitOk = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;
inline constexpr int exitUpdateAvailable = 10;
inline constexpr int exitInterrupted = 130;

} // namespace velmo::cli
