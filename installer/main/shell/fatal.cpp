#include "fatal.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace velmo {

void fatal(const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
    std::fflush(stderr);
    _exit(1);  // background tasks may still run: no destructors racing them
}

} // namespace velmo
