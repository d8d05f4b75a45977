/*
 * Reads folders for a search until its entries, its time or its permission to go on runs out. Both
 * list and look go through listing, which opens the folder, checks its file system and remembers
 * its entries by device and inode. The counts, the deadline and the remembered folders last as
 * long as the object, so each search needs its own.
 */
#include "bounded_walk.h"

#include "fsops.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace velmo {

bool offLimits(long fsType, bool named) {
    // f_type can be a signed 32-bit value widened to long: 0xff534d42 may arrive as
    // 0xffffffffff534d42, and the mask brings it back to the constant below.
    switch (static_cast<unsigned long>(fsType) & 0xFFFFFFFFul) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x73636673:  // securityfs
    case 0x1cd1:      // devpts
        return true;
    case 0x6969:      // NFS
    case 0x517b:      // SMB
    case 0xff534d42:  // CIFS
    case 0xfe534d42:  // SMB2
    case 0x65735546:  // FUSE: sshfs and other remote mounts
    case 0x01021997:  // 9P
    case 0x00c36400:  // Ceph
    case 0x73757245:  // Coda
    case 0x5346414f:  // AFS
    case 0x564c:      // NCP
        return !named;
    default:
        return false;
    }
}

// The clock starts at construction, not at the first listing.
BoundedWalk::BoundedWalk(SearchLimits limits, std::stop_token stop)
    : limits_(limits), stop_(std::move(stop)), deadline_(std::chrono::steady_clock::now() + limits.time) {}

bool BoundedWalk::spent() const {
    // With a limit of 3, the third entry is still kept and the walk ends before a fourth is read.
    // A limit of 0 is spent from the start.
    return entries_ >= limits_.entries || stop_.stop_requested() || std::chrono::steady_clock::now() >= deadline_;
}

std::vector<fs::Entry> BoundedWalk::list(const std::string& dir, bool named) {
    auto [entries, fresh] = listing(dir, named);
    return entries && fresh ? *entries : std::vector<fs::Entry>{};
}

std::vector<fs::Entry> BoundedWalk::look(const std::string& dir, bool named) {
    auto [entries, fresh] = listing(dir, named);
    return entries ? *entries : std::vector<fs::Entry>{};
}

// The pointer leads into listed_, where it stays valid as more folders are added, because a
// std::map does not move its elements.
std::pair<const std::vector<fs::Entry>*, bool> BoundedWalk::listing(const std::string& dir, bool named) {
    if (spent() || fs::hasNul(dir))
        return {nullptr, false};
    fs::Fd owned(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!owned)
        return {nullptr, false};
    fs::DirPtr d(::fdopendir(owned.get()));
    if (!d)
        return {nullptr, false};
    const int fd = owned.release();  // the stream closes it
    struct stat st;
    struct statfs sf;
    // Checked on the open descriptor and before the first entry is read, so a refused folder costs
    // no budget and is not remembered.
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &sf) != 0 || offLimits(sf.f_type, named))
        return {nullptr, false};
    // Two paths to one folder, say through a link, share this key, so the second finds the first
    // one's entries.
    auto [at, fresh] = listed_.try_emplace({st.st_dev, st.st_ino});
    if (!fresh)
        return {&at->second, false};
    std::vector<fs::Entry>& out = at->second;
    ++folders_;
    while (!spent()) {
        const dirent* e = ::readdir(d.get());
        if (!e)
            break;
        std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        ++entries_;
        out.push_back({std::string(n), fs::entryIsDir(d.get(), e)});
    }
    // Sorted even when the budget cut the listing short; which entries were read then depends on
    // the folder's own order.
    std::sort(out.begin(), out.end(), [](const fs::Entry& a, const fs::Entry& b) { return a.name < b.name; });
    return {&out, true};
}

bool BoundedWalk::isDir(const std::string& p) { return !spent() && fs::isDir(p); }

std::optional<std::string> BoundedWalk::read(const std::string& file, size_t cap) {
    if (spent())
        return std::nullopt;
    Result<std::string> text = fs::readFile(file, cap);  // regular files only, never waiting on a FIFO
    if (!text)
        return std::nullopt;
    return std::move(text).value();
}

std::string BoundedWalk::realPath(const std::string& p) {
    if (fs::hasNul(p))
        return "";
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
    return r ? std::string(r.get()) : "";
}

} // namespace velmo
