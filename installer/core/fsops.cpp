#include "fsops.h"

#include "paths.h"
#include "sys.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::fs {

Fd& Fd::operator=(Fd&& o) noexcept {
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

bool isDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

namespace {
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool entryIsDir(DIR* d, const dirent* e) {
    if (e->d_type != DT_UNKNOWN)
        return e->d_type == DT_DIR;
    struct stat st;
    return ::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

std::vector<Entry> list(const std::string& p) {
    std::vector<Entry> out;
    DirPtr d(::opendir(p.c_str()));
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d.get())) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        out.push_back({std::string(n), entryIsDir(d.get(), e)});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

Error mkdirAll(const std::string& p, unsigned mode) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Error() : Error::sys("mkdir", p, ENOTDIR);
    // Create the parents first; the root and "." always exist.
    std::string parent = path::dir(p);
    if (parent != p && parent != "." && parent != "/") {
        if (Error e = mkdirAll(parent, mode))
            return e;
    }
    if (sys::calls().mkdir(p.c_str(), mode) != 0) {
        int err = errno;
        // Lost a race with someone else creating it, or it is a link to a folder.
        if (isDir(p))
            return {};
        return Error::sys("mkdir", p, err);
    }
    return {};
}

Result<std::string> readFile(const std::string& p) {
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return Error::sys("open", p, errno);
    std::string data;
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
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

Result<Fd> create(const std::string& p, unsigned mode) {
    int fd = sys::calls().open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return Error::sys("open", p, errno);
    return Fd(fd);
}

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
    int f = fd.release();
    if (f >= 0 && sys::calls().close(f) != 0)
        return Error::sys("close", name, errno);
    return {};
}

namespace {
// Opens p read-only and applies a sync call (fsync or syncfs) to it.
Error syncWith(const std::string& p, int (*call)(int)) {
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return Error::sys("open", p, errno);
    if (call(fd.get()) != 0)
        return Error::sys("sync", p, errno);
    return {};
}
} // namespace

Error syncPath(const std::string& p) { return syncWith(p, sys::calls().fsync); }

Error syncFileSystem(const std::string& p) { return syncWith(p, sys::calls().syncfs); }

Error writeFile(const std::string& p, std::string_view data, unsigned mode) {
    Result<Fd> fd = create(p, mode);
    if (!fd)
        return fd.error();
    if (Error e = writeAll(fd->get(), p, data.data(), data.size()))
        return e;
    return close(fd.value(), p);
}

Error rename(const std::string& from, const std::string& to) {
    if (sys::calls().rename(from.c_str(), to.c_str()) != 0)
        return Error::sys2("rename", from, to, errno);
    return {};
}

namespace {
// Removes the entries inside the open folder dfd, then nothing else.
int removeContents(int dfd) {
    DirPtr d(::fdopendir(dfd));
    if (!d) {
        ::close(dfd);
        return errno;
    }
    int first = 0;
    while (const dirent* e = ::readdir(d.get())) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        if (::unlinkat(dirfd(d.get()), e->d_name, 0) == 0)
            continue;
        if (errno != EISDIR && errno != EPERM) {
            if (!first) first = errno;
            continue;
        }
        int sub = ::openat(dirfd(d.get()), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            if (!first) first = errno;
            continue;
        }
        if (int err = removeContents(sub); err && !first)
            first = err;
        if (::unlinkat(dirfd(d.get()), e->d_name, AT_REMOVEDIR) != 0 && !first)
            first = errno;
    }
    return first;
}
} // namespace

Error removeAll(const std::string& p) {
    if (::unlink(p.c_str()) == 0 || errno == ENOENT)
        return {};
    if (errno != EISDIR && errno != EPERM)
        return Error::sys("unlinkat", p, errno);
    int dfd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return Error::sys("open", p, errno);
    int err = removeContents(dfd);
    if (::rmdir(p.c_str()) != 0 && errno != ENOENT)
        return Error::sys("unlinkat", p, err ? err : errno);
    return {};
}

} // namespace velmo::fs
