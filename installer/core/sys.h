// The system calls the core's file code goes through. Tests swap single
// entries to inject failures at this seam; the program never changes them.
#pragma once

#include <sys/statvfs.h>
#include <sys/types.h>

namespace velmo::sys {

struct Calls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    int (*close)(int fd);
    int (*fsync)(int fd);
    int (*syncfs)(int fd);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rename)(const char* from, const char* to);
    int (*statvfs)(const char* path, struct statvfs* out);
    int (*flock)(int fd, int op);
};

// The calls in force; the real ones unless a test replaced some.
Calls& calls();
// The real calls, for restoring.
const Calls& real();

} // namespace velmo::sys
