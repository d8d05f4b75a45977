// Where the command line's sentences go: results to standard output,
// failures to standard error, each a line of its own.
#pragma once

#include <cstdio>
#include <string>

namespace velmo::cli {

void say(const std::string& line);
void complain(const std::string& line);

// The width of the terminal out is, in columns, asked each time since a
// window can be resized at any time; 0 when it does not say (or is none).
size_t terminalColumns(std::FILE* out);

} // namespace velmo::cli
