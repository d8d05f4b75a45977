#include "archive_file.h"

#include "amount.h"
#include "paths.h"
#include "sys.h"
#include "translate.h"

#include <cerrno>
#include <fcntl.h>

namespace velmo {

namespace {

// What tells a changed file: its identity, size and both times.
bool sameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isWordChar(char c) { return isHex(c) || (c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z'); }

} // namespace

Result<PlayerArchive> PlayerArchive::open(const std::string& path, uint64_t limit) {
    if (fs::hasNul(path))
        return Error::caused(trf("couldn't read %s", {path}), Error::sys("open", path, EINVAL));
    // O_NONBLOCK: opening a FIFO must not wait for a writer; a regular file ignores it.
    fs::Fd fd(sys::calls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
    if (!fd)
        // TRANSLATORS: %s is the archive file the player chose; the reason follows after ": ".
        return Error::caused(trf("couldn't read %s", {path}), Error::sys("open", path, errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return Error::caused(trf("couldn't read %s", {path}), Error::sys("stat", path, errno));
    if (!S_ISREG(st.st_mode))
        // TRANSLATORS: %s is what the player chose as the archive: a folder, say.
        return Error(trf("%s isn't a file; choose the add-on's .zip file", {path}));
    if (static_cast<uint64_t>(st.st_size) > limit)
        // TRANSLATORS: %1$s is the archive file the player chose, %2$s the largest archive the
        // installer takes, e.g. "1073.7 MB".
        return Error(trf("%1$s is larger than this installer accepts (more than %2$s)", {path, amountText({limit, 0})}));
    return PlayerArchive(std::move(fd), path, st);
}

Error PlayerArchive::unchanged() const {
    struct stat now;
    if (::fstat(fd_.get(), &now) == 0 && sameState(now, st_))
        return {};
    // TRANSLATORS: %s is the archive file the player chose; it changed while the installer read it
    // (a download still running, say).
    return Error(trf("%s changed while it was read; try again once it's complete", {path_}));
}

std::string commitInName(std::string_view name) {
    std::string found;
    for (size_t i = 0; i < name.size();) {
        size_t j = i;
        while (j < name.size() && isWordChar(name[j]))
            ++j;
        if (j - i == 40) {
            std::string_view w = name.substr(i, 40);
            bool hex = true;
            for (char c : w)
                hex &= isHex(c);
            if (hex) {
                found.assign(w);
                for (char& c : found)
                    c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
            }
        }
        i = j == i ? i + 1 : j;
    }
    return found;
}

} // namespace velmo
