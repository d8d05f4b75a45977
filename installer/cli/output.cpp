/*
 * Prints each message with its newline in a single write to stdio, and asks the kernel for the
 * terminal's width.
 */
#include "output.h"

#include <cstdio>

#include <sys/ioctl.h>

namespace velmo::cli {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Into a pipe or file, stdout is block-buffered, so the line would otherwise wait.
    std::fflush(stdout);
}

void complain(const std::string& line) {
    std::fflush(stdout);  // what came before stays before
    std::fputs((line + "\n").c_str(), stderr);
}

size_t terminalColumns(std::FILE* out) {
    struct winsize ws {};
    return ::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

} // namespace velmo::cli
