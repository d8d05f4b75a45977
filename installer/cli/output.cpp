#include "output.h"

#include <cstdio>

namespace velmo::cli {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void complain(const std::string& line) {
    std::fflush(stdout);  // what came before stays before
    std::fputs((line + "\n").c_str(), stderr);
}

} // namespace velmo::cli
