// Where the command line's sentences go: results to standard output,
// failures to standard error, each a line of its own.
#pragma once

#include <string>

namespace velmo::cli {

void say(const std::string& line);
void complain(const std::string& line);

} // namespace velmo::cli
