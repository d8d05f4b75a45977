// A read-only view of the file system for one search through the user's
// folders: every listing draws on a fixed budget of entries and a deadline,
// no folder is listed twice (so a link loop ends at once), and pseudo and
// network file systems are left alone.
#pragma once

#include "fsops.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmo {

struct SearchLimits {
    size_t entries = 20'000;               // folder entries read, all listings together
    std::chrono::milliseconds time{2000};  // from the start of the search
};

class BoundedWalk {
public:
    explicit BoundedWalk(SearchLimits limits);

    // The budget or the time is used up; every call then finds nothing.
    bool spent() const;

    // The folder's entries with their own types, sorted by name. Nothing for
    // a folder listed before (by device and inode), for a path holding a NUL
    // byte, on /proc, /sys and their kind, and on a network file system unless
    // named is set (the path came from a launcher's own settings). Over the
    // budget, the entries read so far.
    std::vector<fs::Entry> list(const std::string& dir, bool named);

    // A status query, links followed.
    bool isDir(const std::string& p);

    // A regular file of at most cap bytes, or nothing. Never waits on a pipe
    // or device: the file is opened without blocking and checked first.
    std::optional<std::string> read(const std::string& file, size_t cap);

    // The path with every link resolved, or empty.
    std::string realPath(const std::string& p);

    size_t foldersListed() const { return folders_; }
    size_t entriesRead() const { return entries_; }

private:
    SearchLimits limits_;
    std::chrono::steady_clock::time_point deadline_;
    size_t folders_ = 0, entries_ = 0;
    std::set<std::pair<dev_t, ino_t>> listed_;
};

// A file-system type a search must not enter: pseudo file systems always,
// network ones (NFS, SMB/CIFS, FUSE such as sshfs, ...) unless named.
bool offLimits(long fsType, bool named);

} // namespace velmo
