// The command line's --help and the short usage shown after a mistake, in
// the user's language: one text per line of usage, option, exit status and
// paragraph, fitted to the terminal by the program (Chinese, Japanese and
// Korean characters take two columns).
#pragma once

#include <cstddef>
#include <string>

namespace velmo::cli {

// The width --help is fitted to on a terminal terminalColumns wide (0: not a
// terminal, or one that does not say): at most 79 columns.
size_t helpWidth(size_t terminalColumns);
// The text of --help, each line at most width columns.
std::string helpText(size_t width);
// The usage line and where to find more.
std::string usageText();

} // namespace velmo::cli
