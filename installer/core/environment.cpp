/*
 * Reads environment variables as strings; unset and set-but-empty look the same.
 */
#include "environment.h"

#include <cstdlib>

namespace velmo {

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string homeFolder() { return envValue("HOME"); }

} // namespace velmo
