/*
 * Callers reach system calls through one mutable table that starts as a copy of the real one.
 */
#include "sys.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::sys {

namespace {
// ::open is variadic, so the table needs this fixed-signature wrapper; O_CLOEXEC keeps descriptors
// out of spawned programs.
int openCall(const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }
const Calls realCalls{openCall, ::write, ::close, ::fsync, ::syncfs, ::mkdir, ::rename, ::statvfs, ::flock};
Calls current = realCalls;
} // namespace

Calls& calls() { return current; }
const Calls& real() { return realCalls; }

} // namespace velmo::sys
