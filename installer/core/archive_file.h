// An archive the player downloaded themselves: their own file, opened once
// for reading and never changed, held against changes while it is read.
#pragma once

#include "fsops.h"
#include "http.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace velmo {

class PlayerArchive {
public:
    // Opens the regular file at path for reading (a folder, a FIFO or a device
    // is refused without waiting on it) and checks its size against limit.
    static Result<PlayerArchive> open(const std::string& path, uint64_t limit = downloadLimit);

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    // The sentence when the file is not what it was when it was opened (a
    // browser still writing it, say).
    Error unchanged() const;

private:
    PlayerArchive(fs::Fd fd, std::string path, const struct stat& st) : fd_(std::move(fd)), path_(std::move(path)), st_(st) {}
    fs::Fd fd_;
    std::string path_;
    struct stat st_;
};

// The full (40 hexadecimal characters) commit id that name carries as one of
// its words, lower-cased; the last one when there are several, "" when none.
std::string commitInName(std::string_view name);

} // namespace velmo
