#include "frame_signal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace velmo {

namespace {

// The descriptor from the environment when it is open for writing; -1 otherwise.
int frameFd() {
    const char* v = std::getenv("VELMO_FRAME_FD");
    if (!v || !*v)
        return -1;
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(v, &end, 10);
    if (errno || *end || fd < 3 || fd > 1'000'000)
        return -1;  // never the standard streams
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return -1;
    // A reader that stops reading must not stall the window.
    ::fcntl(static_cast<int>(fd), F_SETFL, flags | O_NONBLOCK);
    return static_cast<int>(fd);
}

} // namespace

void signalFrameShown() {
    static const int fd = frameFd();
    if (fd < 0)
        return;
    const char b = 'f';
    (void)!::write(fd, &b, 1);  // a full pipe loses the count, never the frame
}

} // namespace velmo
