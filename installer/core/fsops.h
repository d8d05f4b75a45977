// File-system operations that report failures in the platform's form:
// the operation, the path (or both paths), ": " and the system's reason.
// A path holding a NUL byte is refused as an invalid argument: the system
// would take it cut short at that byte, which names some other file.
#pragma once

#include "error.h"
#include "result.h"

#include <dirent.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::fs {

// Owns a file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    ~Fd();
    int get() const { return fd_; }
    int release() { int f = fd_; fd_ = -1; return f; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Owns an open directory stream.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Whether a listed entry is itself a folder (a link never is), asking the
// file system only when the listing does not say.
bool entryIsDir(DIR* d, const dirent* e);

// The path holds a NUL byte: the system would take it cut short there.
bool hasNul(std::string_view p);

struct Entry {
    std::string name;
    bool isDir = false;  // the entry's own type: a symbolic link is never a folder here
};

// Status query, following symbolic links: is there a folder at p?
bool isDir(const std::string& p);
// Status query, following symbolic links: is there anything at p?
bool exists(const std::string& p);
// Whether a and b, links followed, are one and the same file or folder (one
// device and inode): a folder reached through a link is the folder itself.
bool sameFile(const std::string& a, const std::string& b);

// What the entry at p is in itself, looked at without following it, and for
// a symbolic link what it leads to.
enum class Kind {
    Missing,       // nothing there (or it cannot be looked at)
    Folder,        // a folder
    LinkToFolder,  // a symbolic link that leads to a folder
    DanglingLink,  // a symbolic link that leads nowhere: its target is missing
    Other,         // a file, a FIFO, a socket, a device, or a link to one
};
Kind kindOf(const std::string& p);

// The sentence for a symbolic link at link whose target is missing.
Error danglingLinkErr(const std::string& link);

// The name of the user with this id, or the id as digits.
std::string userName(unsigned uid);

// The folder's entries with their own types, sorted by name in byte order.
// A failed listing gives what was read before the failure.
std::vector<Entry> list(const std::string& p);

// Creates p and every missing parent with the given mode (less the umask).
// An existing folder is fine; a symbolic link that leads nowhere in the way
// is the danglingLinkErr sentence.
Error mkdirAll(const std::string& p, unsigned mode);

// Creates the one folder p (its parent must exist); an existing folder is fine.
Error mkdirOne(const std::string& p, unsigned mode);

// Writes data to p whole or not at all: a new file beside it, synced, renamed
// over p, and the folder synced. An existing p's permissions are kept, and a
// failure leaves p as it was. A symbolic link at p is kept, and its target replaced.
// New files of earlier writes that were cut off, an hour old or more, go.
Error replaceFile(const std::string& p, std::string_view data, unsigned mode);

// Reads a whole regular file of at most limit bytes. Anything else (a folder,
// a FIFO, a device, a longer file) is refused without waiting or reading on.
Result<std::string> readFile(const std::string& p, size_t limit);

// Creates or truncates p with mode (less the umask; an existing file keeps its
// permissions), writes data, and closes.
Error writeFile(const std::string& p, std::string_view data, unsigned mode);

// Writes all of data to fd; name is the path used in the error.
Error writeAll(int fd, const std::string& name, const void* data, size_t n);

// Opens for creating and writing; an error names the "open" operation.
Result<Fd> create(const std::string& p, unsigned mode);
// Closes fd, reporting a failure in the platform's form.
Error close(Fd& fd, const std::string& name);
// Syncs a file or folder to disk.
Error syncPath(const std::string& p);
// Syncs the whole file system that holds p.
Error syncFileSystem(const std::string& p);

Error rename(const std::string& from, const std::string& to);

// Opens a folder (links followed) for the operations below.
Result<Fd> openDir(const std::string& p);

// Removes the entry name of the open folder dir, and everything below it, by
// name: no symbolic link is followed and the removal never leaves dir's file
// system. A folder of this user's own that lacks its owner's permissions (a
// read-only copy, say) gets them first. Any depth works with a few
// descriptors. dirPath names dir in errors.
// A missing entry is fine; name must be one path element.
Error removeAllAt(const Fd& dir, const std::string& dirPath, const std::string& name);

// Removes p and everything below it, as removeAllAt of its parent folder.
Error removeAll(const std::string& p);

// Bytes an unprivileged user may still write to the file system that holds p;
// a read-only file system is an EROFS failure, and one that reports no size
// at all (many FUSE file systems) a failure too: its free space is unknown.
Result<uint64_t> freeSpace(const std::string& p);

// The size of the regular file p, links not followed; anything else at p is an EINVAL failure.
Result<uint64_t> fileSize(const std::string& p);

// Takes the exclusive advisory lock of the open file or folder fd without
// waiting: false when another open of it holds the lock, in this process or
// another. The kernel drops the lock when the last descriptor of this open
// closes, a killed process included. A file system without such locks
// (some network shares) counts as locked by us.
bool tryLock(const Fd& fd);

} // namespace velmo::fs
