/*
 * Looks variables up afresh on each call, and builds the cache folder's path from them without
 * touching the disk.
 */
#include "environment.h"

#include <cstdlib>

namespace velmo {

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    // Building a std::string from a null pointer is undefined.
    return v ? v : "";
}

std::string homeFolder() { return envValue("HOME"); }

std::string cacheFolder() {
    std::string dir = envValue("XDG_CACHE_HOME");
    if (dir.empty() || dir[0] != '/') {
        const std::string home = homeFolder();
        // A relative home would tie the cache to the working directory.
        if (home.empty() || home[0] != '/')
            return {};
        dir = home + "/.cache";
    }
    return dir + "/VelmoUI Installer";
}

} // namespace velmo
