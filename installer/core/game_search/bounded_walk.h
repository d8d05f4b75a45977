// A read-only view of the file system for one search through the user's
// folders: every listing draws on a fixed budget of entries and a deadline,
// no folder is read twice (so a link loop ends at once), pseudo and network
// file systems are left alone, and a stop request ends the walk between two
// entries.
#pragma once

#include "fsops.h"

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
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
    explicit BoundedWalk(SearchLimits limits, std::stop_token stop = {});

    // The budget or the time is used up, or a stop was requested; every call
    // then finds nothing.
    bool spent() const;
    bool stopped() const { return stop_.stop_requested(); }

    // The folder's entries with their own types, sorted by name. Nothing for
    // a folder listed before (by device and inode), for a path holding a NUL
    // byte, on /proc, /sys and their kind, and on a network file system unless
    // named is set (the path came from a launcher's own settings). Over the
    // budget, the entries read so far.
    std::vector<fs::Entry> list(const std::string& dir, bool named);

    // As list, but a folder listed before gives the entries read then,
    // without reading it again.
    std::vector<fs::Entry> look(const std::string& dir, bool named);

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
    // The folder's listing and whether this call read it, or nothing.
    std::pair<const std::vector<fs::Entry>*, bool> listing(const std::string& dir, bool named);

    SearchLimits limits_;
    std::stop_token stop_;
    std::chrono::steady_clock::time_point deadline_;
    size_t folders_ = 0, entries_ = 0;
    std::map<std::pair<dev_t, ino_t>, std::vector<fs::Entry>> listed_;
};

// A file-system type a search must not enter: pseudo file systems always,
// network ones (NFS, SMB/CIFS, FUSE such as sshfs, ...) unless named.
bool offLimits(long fsType, bool named);

} // namespace velmo
