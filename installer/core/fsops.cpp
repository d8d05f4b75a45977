#include "fsops.h"

#include "paths.h"
#include "sys.h"
#include "translate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmo::fs {

Fd& Fd::operator=(Fd&& o) noexcept {
    // Without this test, assigning an Fd to itself would close the descriptor and then keep its
    // number.
    if (this != &o) {
        if (fd_ >= 0)
            sys::calls().close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0)
        sys::calls().close(fd_);
}

bool hasNul(std::string_view p) { return p.find('\0') != std::string_view::npos; }

bool isDir(const std::string& p) {
    struct stat st;
    return !hasNul(p) && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& p) {
    struct stat st;
    return !hasNul(p) && ::stat(p.c_str(), &st) == 0;
}

Kind kindOf(const std::string& p) {
    struct stat st;
    if (hasNul(p) || ::lstat(p.c_str(), &st) != 0)
        return Kind::Missing;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    if (!S_ISLNK(st.st_mode))
        return Kind::Other;
    if (::stat(p.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Kind::LinkToFolder : Kind::Other;
    // A target that is missing, or that cannot be reached, holds nothing.
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? Kind::DanglingLink : Kind::Other;
}

Error danglingLinkErr(const std::string& link) {
    char target[4096];
    ssize_t n = hasNul(link) ? -1 : ::readlink(link.c_str(), target, sizeof target - 1);
    std::string to = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
    // TRANSLATORS: %1$s is a folder that is a symbolic link, %2$s the place it points to.
    return Error(trf("%1$s points to %2$s, which isn't there (a drive not mounted?)", {link, to}), ErrorKind::System,
                 ENOENT);
}

std::string userName(unsigned uid) {
    passwd pw{}, *found = nullptr;
    char buf[4096];
    if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return !hasNul(a) && !hasNul(b) && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool entryIsDir(DIR* d, const dirent* e) {
    if (e->d_type != DT_UNKNOWN)
        return e->d_type == DT_DIR;
    struct stat st;
    // Not following links keeps this answer in line with d_type, which reports a link as DT_LNK
    // and not as a folder.
    return ::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

std::vector<Entry> list(const std::string& p) {
    std::vector<Entry> out;
    if (hasNul(p))
        return out;
    DirPtr d(::opendir(p.c_str()));
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d.get())) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        out.push_back({std::string(n), entryIsDir(d.get(), e)});
    }
    // readdir promises no order, so sorting makes the result the same on each run.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

Error mkdirAll(const std::string& p, unsigned mode) {
    if (hasNul(p))
        return Error::sys("mkdir", p, EINVAL);
    struct stat st;
    if (::stat(p.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Error() : Error::sys("mkdir", p, ENOTDIR);
    // Create the parents first; the root and "." always exist.
    std::string parent = path::dir(p);
    if (parent != p && parent != "." && parent != "/") {
        if (Error e = mkdirAll(parent, mode))
            return e;
    }
    return mkdirOne(p, mode);
}

Error mkdirOne(const std::string& p, unsigned mode) {
    if (hasNul(p))
        return Error::sys("mkdir", p, EINVAL);
    if (sys::calls().mkdir(p.c_str(), mode) != 0) {
        int err = errno;
        // Lost a race with someone else creating it, or it is a link to a folder.
        if (isDir(p))
            return {};
        if (err == EEXIST && kindOf(p) == Kind::DanglingLink)
            return danglingLinkErr(p);
        return Error::sys("mkdir", p, err);
    }
    return {};
}

Result<std::string> readFile(const std::string& p, size_t limit) {
    if (hasNul(p))
        return Error::sys("open", p, EINVAL);
    // Non-blocking, so that a FIFO in the file's place cannot hold us up.
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return Error::sys("open", p, errno);
    struct stat st;
    // Asks the open descriptor, not the path, so the type and size belong to the very file that is
    // read below, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0)
        return Error::sys("stat", p, errno);
    if (!S_ISREG(st.st_mode))
        return Error::sys("read", p, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (static_cast<uint64_t>(st.st_size) > limit)
        return Error::sys("read", p, EFBIG);
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));  // a font file is megabytes: one allocation, not a dozen copies
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::sys("read", p, errno);
        }
        if (n == 0)
            break;
        // A file of exactly limit bytes is accepted. With limit 100 and 100 bytes held, a further
        // read of 20 bytes makes 120 and is refused before it is appended.
        if (data.size() + static_cast<size_t>(n) > limit)
            return Error::sys("read", p, EFBIG);  // it grew while we read
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

Result<Fd> create(const std::string& p, unsigned mode) {
    if (hasNul(p))
        return Error::sys("open", p, EINVAL);
    // O_TRUNC empties an existing file right here, before anything new is written.
    int fd = sys::calls().open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return Error::sys("open", p, errno);
    return Fd(fd);
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped: of 10 bytes
// with 4 taken, b moves on by 4 and n becomes 6. With n of 0 nothing is called and the result is
// success.
Error writeAll(int fd, const std::string& name, const void* data, size_t n) {
    auto* b = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = sys::calls().write(fd, b, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return Error::sys("write", name, errno);
        }
        b += w;
        n -= static_cast<size_t>(w);
    }
    return {};
}

Error close(Fd& fd, const std::string& name) {
    // Released before closing, so the destructor of fd cannot close the same number again, which
    // by then may belong to another open file. An Fd that holds nothing counts as closed without
    // error.
    int f = fd.release();
    if (f >= 0 && sys::calls().close(f) != 0)
        return Error::sys("close", name, errno);
    return {};
}

namespace {
// Opens p read-only and applies a sync call (fsync or syncfs) to it.
Error syncWith(const std::string& p, int (*call)(int)) {
    if (hasNul(p))
        return Error::sys("open", p, EINVAL);
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return Error::sys("open", p, errno);
    // A read-only descriptor is enough for both calls; syncfs uses it just to find the file
    // system.
    if (call(fd.get()) != 0)
        return Error::sys("sync", p, errno);
    return {};
}
} // namespace

Error syncPath(const std::string& p) { return syncWith(p, sys::calls().fsync); }

Error syncFileSystem(const std::string& p) { return syncWith(p, sys::calls().syncfs); }

// Writes in place and does not sync: a failure partway leaves a short file at p, and data that
// must survive a power cut needs syncPath afterwards.
Error writeFile(const std::string& p, std::string_view data, unsigned mode) {
    Result<Fd> fd = create(p, mode);
    if (!fd)
        return fd.error();
    if (Error e = writeAll(fd->get(), p, data.data(), data.size()))
        return e;
    // Closed explicitly because some file systems report a failed write first at close, and the
    // destructor would drop that error.
    return close(fd.value(), p);
}

namespace {

// A name for a new file beside p that no other writer, in this process or another, picks.
std::string besideName(const std::string& p) {
    static std::atomic<unsigned> count{0};
    return path::join({path::dir(p), "." + path::base(p) + "." + std::to_string(::getpid()) + "-" +
                                         std::to_string(count.fetch_add(1)) + ".tmp"});
}

// Whether name is one that besideName gives for a file named base:
// ".<base>.<pid>-<count>.tmp".
bool isBesideName(std::string_view name, std::string_view base) {
    const std::string head = "." + std::string(base) + ".";
    if (!name.starts_with(head) || !name.ends_with(".tmp"))
        return false;
    std::string_view mid = name.substr(head.size(), name.size() - head.size() - 4);
    const size_t dash = mid.find('-');
    auto digits = [](std::string_view d) {
        return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(mid.substr(0, dash)) && digits(mid.substr(dash + 1));
}

// A write cut off between its new file and the rename (a crash, a power cut)
// leaves the new file behind. Such files of p's, regular files an hour old
// or more, go when p is next replaced: a write still under way is younger
// by far, whichever process (or PID namespace) makes it.
void removeStaleBeside(const std::string& p) {
    const std::string dir = path::dir(p), base = path::base(p);
    const time_t hourAgo = ::time(nullptr) - 3600;
    int count = 0;
    for (const Entry& e : list(dir)) {
        if (++count > 10000)
            return;  // a folder this full is not ours to sweep
        if (e.isDir || !isBesideName(e.name, base))
            continue;
        const std::string old = path::join({dir, e.name});
        struct stat st;
        if (::lstat(old.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime <= hourAgo)
            (void)::unlink(old.c_str());
    }
}

// Writes data to the new file fd and syncs it; p names it in errors.
Error writeSynced(Fd& fd, const std::string& p, std::string_view data) {
    if (Error e = writeAll(fd.get(), p, data.data(), data.size()))
        return e;
    if (sys::calls().fsync(fd.get()) != 0)
        return Error::sys("sync", p, errno);
    return close(fd, p);
}

} // namespace

Error replaceFile(const std::string& p, std::string_view data, unsigned mode) {
    if (hasNul(p))
        return Error::sys("open", p, EINVAL);
    std::string target = p;
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::unique_ptr<char, decltype(&::free)> real(::realpath(p.c_str(), nullptr), &::free);
        if (real)
            target = real.get();
    }
    bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode))
        return Error::sys("open", p, EISDIR);
    std::string tmp = besideName(target);
    int raw = sys::calls().open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, existed ? 0600 : mode);
    if (raw < 0)
        return Error::sys("open", p, errno);
    Fd fd(raw);
    if (existed) {
        // The file keeps its owner (a run under sudo) and its permissions.
        if (::geteuid() == 0)
            (void)!::fchown(fd.get(), st.st_uid, st.st_gid);
        (void)::fchmod(fd.get(), st.st_mode & 07777);
    }
    Error e = writeSynced(fd, p, data);
    if (!e)
        e = rename(tmp, target);
    if (e) {
        ::unlink(tmp.c_str());
        return e;
    }
    (void)syncPath(path::dir(target));  // the rename survives a power cut
    removeStaleBeside(target);
    return {};
}

Error rename(const std::string& from, const std::string& to) {
    if (hasNul(from) || hasNul(to))
        return Error::sys2("rename", from, to, EINVAL);
    // An existing file at to is replaced in one step. The two paths must lie on the same file
    // system, or the call fails with EXDEV.
    if (sys::calls().rename(from.c_str(), to.c_str()) != 0)
        return Error::sys2("rename", from, to, errno);
    return {};
}

Result<Fd> openDir(const std::string& p) {
    if (hasNul(p))
        return Error::sys("open", p, EINVAL);
    Fd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return Error::sys("open", p, errno);
    return fd;
}

namespace {

// Device and inode together identify a folder whatever its path is, which lets removeTree
// recognise a folder it came through earlier.
struct Identity {
    dev_t dev;
    ino_t ino;
    bool operator==(const Identity&) const = default;
};

// Keeps a removal inside its folder: "..", "a/b" or an absolute path would reach an entry
// elsewhere, and "." would mean the folder itself.
bool oneElement(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && !hasNul(n);
}

// Opens the folder name inside dir without following a link; refuses one on
// another file system than dev (a mount point).
Fd openChild(int dir, const char* name, dev_t dev, Identity& id) {
    Fd fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return Fd();
    if (st.st_dev != dev) {
        errno = EXDEV;
        return Fd();
    }
    // A read-only copy of the user's own (an old add-on's r-x folders) is
    // emptied all the same; another user's folder is left as it is.
    if (st.st_uid == ::geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU)
        (void)::fchmod(fd.get(), (st.st_mode & 07777) | S_IRWXU);
    id = {st.st_dev, st.st_ino};
    return fd;
}

// Unlinks the non-folders in dir until it meets a folder, whose name it puts
// in sub (left empty when dir holds nothing more). Returns 0 or an errno.
int unlinkUntilFolder(int dir, std::string& sub) {
    // A fresh open of "." reads the folder from its start.
    Fd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return errno;
    DirPtr d(::fdopendir(fd.get()));
    if (!d)
        return errno;
    fd.release();  // the stream owns it now
    while (const dirent* e = ::readdir(d.get())) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        // Tries the unlink before asking for the type, which saves a status query per file. A
        // symbolic link is removed itself and its target stays.
        if (::unlinkat(dir, e->d_name, 0) == 0)
            continue;
        // Linux answers EISDIR for a folder and POSIX names EPERM. EPERM can also concern a file,
        // which openChild then refuses as not being a folder.
        if (errno != EISDIR && errno != EPERM)
            return errno;
        sub = e->d_name;
        return 0;
    }
    return 0;
}

// Empties and removes the folder name inside top. Only the folder being
// emptied is held open, so the depth costs memory for names, not descriptors;
// the way back up goes through ".." and must meet the folder we came down from.
int removeTree(int top, const std::string& name, dev_t dev) {
    struct Level {
        std::string name;
        Identity id;
    };
    // The folders from top down to the current one; cur is the open descriptor of the last.
    std::vector<Level> down;
    Identity id{};
    Fd cur = openChild(top, name.c_str(), dev, id);
    if (!cur)
        return errno;
    down.push_back({name, id});
    // Take a holding file f and folder b, with file g in b. One pass stops at b and goes down, the
    // next unlinks g, finds b empty, climbs to a and removes b; the last clears what is left in a
    // and removes it through top.
    for (;;) {
        std::string sub;
        if (int err = unlinkUntilFolder(cur.get(), sub))
            return err;
        if (!sub.empty()) {
            Fd child = openChild(cur.get(), sub.c_str(), dev, id);
            if (!child)
                return errno;
            down.push_back({std::move(sub), id});
            cur = std::move(child);
            continue;
        }
        Level done = std::move(down.back());
        down.pop_back();
        if (down.empty()) {
            cur = Fd();
            return ::unlinkat(top, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
        }
        Fd up(::openat(cur.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (!up || ::fstat(up.get(), &st) != 0)
            return errno;
        // In a moved tree ".." is some other folder, and removing done.name there could hit an
        // unrelated entry.
        if (!(Identity{st.st_dev, st.st_ino} == down.back().id))
            return ESTALE;  // the tree was moved while we removed it
        if (::unlinkat(up.get(), done.name.c_str(), AT_REMOVEDIR) != 0)
            return errno;
        // The move closes the descriptor of the folder just removed, and the parent is then read
        // again from its start.
        cur = std::move(up);
    }
}

} // namespace

Error removeAllAt(const Fd& dir, const std::string& dirPath, const std::string& name) {
    std::string shown = path::join({dirPath, name});
    if (!oneElement(name))
        return Error::sys("unlinkat", shown, EINVAL);
    // Files and links end here, and so does a missing entry, which counts as removed.
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0 || errno == ENOENT)
        return {};
    if (errno != EISDIR && errno != EPERM)
        return Error::sys("unlinkat", shown, errno);
    struct stat st;
    // The device of dir is the boundary: openChild refuses each folder below that lies on another
    // one.
    if (::fstat(dir.get(), &st) != 0)
        return Error::sys("stat", dirPath, errno);
    if (int err = removeTree(dir.get(), name, st.st_dev))
        return Error::sys("unlinkat", shown, err);
    return {};
}

Error removeAll(const std::string& p) {
    std::string parent = path::dir(p);
    Result<Fd> dir = openDir(parent);
    // With no parent folder there is nothing to remove, so ENOENT is success.
    if (!dir)
        return dir.error().errnum() == ENOENT ? Error() : dir.error();
    return removeAllAt(dir.value(), parent, path::base(p));
}

Result<uint64_t> freeSpace(const std::string& p) {
    if (hasNul(p))
        return Error::sys("statvfs", p, EINVAL);
    struct statvfs st;
    if (sys::calls().statvfs(p.c_str(), &st) != 0)
        return Error::sys("statvfs", p, errno);
    if (st.f_flag & ST_RDONLY)
        return Error::sys("statvfs", p, EROFS);
    if (st.f_blocks == 0)
        return Error(joinedText("statvfs " + p, tr("the file system does not tell its size")));
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

Result<uint64_t> fileSize(const std::string& p) {
    if (hasNul(p))
        return Error::sys("stat", p, EINVAL);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0)
        return Error::sys("stat", p, errno);
    if (!S_ISREG(st.st_mode))
        return Error::sys("stat", p, EINVAL);
    return static_cast<uint64_t>(st.st_size);
}

bool tryLock(const Fd& fd) {
    while (sys::calls().flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // An interrupted call is tried again. EWOULDBLOCK means someone else holds the lock and
        // gives false; other errors, such as ENOLCK, give true.
        if (errno != EINTR)
            return errno != EWOULDBLOCK;
    }
    return true;
}

} // namespace velmo::fs
