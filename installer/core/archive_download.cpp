#include "archive_download.h"

#include "amount.h"
#include "install.h"
#include "paths.h"
#include "sys.h"
#include "translate.h"

#include <cerrno>
#include <fcntl.h>

namespace velmo {

namespace {

// Room left free beyond the archive, for unpacking's folders and whatever else runs.
constexpr uint64_t spareBytes = 8 << 20;
// While the body grows past what was announced, the free space is looked at again this often.
constexpr uint64_t recheckEvery = 4 << 20;

// Writes the body to the archive file, within the limit and the free space.
class FileSink : public BodySink {
public:
    // folder: the AddOns folder, which the file is on.
    FileSink(fs::Fd& file, std::string folder, uint64_t limit) : file_(file), folder_(std::move(folder)), limit_(limit) {}

    Error begin(uint64_t announced) override {
        if (announced > limit_)
            return tooLarge();
        return fits(announced);
    }
    Error take(std::string_view piece) override {
        if (piece.size() > limit_ - written_)
            return tooLarge();
        written_ += piece.size();
        if (written_ >= checkedUpTo_)
            if (Error e = fits(written_))
                return e;
        if (Error e = fs::writeAll(file_.get(), folder_, piece.data(), piece.size()))
            return writeErr(e);
        return {};
    }

private:
    Error tooLarge() const {
        // TRANSLATORS: %s is the largest archive the installer takes, e.g. "1073.7 MB".
        return Error(trf("the add-on's archive is larger than this installer accepts (more than %s)",
                         {amountText({limit_, 0})}));
    }
    // Whether size bytes of archive, and the spare room, fit on the disk; when
    // its free space cannot be told, writing reports its own failure.
    Error fits(uint64_t size) {
        checkedUpTo_ = std::max(size, written_) + recheckEvery;
        Result<uint64_t> free = fs::freeSpace(folder_);
        if (free && free.value() + written_ < size + spareBytes)
            return writeErr(Error::sys("write", folder_, ENOSPC));
        return {};
    }

    fs::Fd& file_;
    std::string folder_;
    uint64_t limit_, written_ = 0, checkedUpTo_ = 0;
};

} // namespace

namespace {

// An unnamed file in the AddOns folder, or the named one in staging.
Result<fs::Fd> archiveFileIn(const std::string& addons, const std::string& staging) {
    if (fs::hasNul(addons) || fs::hasNul(staging))
        return writeErr(Error::sys("open", addons, EINVAL));
    fs::Fd unnamed(sys::calls().open(addons.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (unnamed)
        return unnamed;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return writeErr(Error::sys("open", addons, errno));
    if (Error e = fs::mkdirAll(staging, 0755))
        return writeErr(e);
    std::string path = path::join({staging, archiveFile});
    fs::Fd named(sys::calls().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!named)
        return writeErr(Error::sys("open", path, errno));
    return named;
}

} // namespace

Result<fs::Fd> DownloadArchive(const HttpClient& client, const Context& ctx, const std::string& url,
                               const std::string& addons, const std::string& staging, const OnProgress& onProgress) {
    Result<fs::Fd> file = archiveFileIn(addons, staging);
    if (!file)
        return file.error();
    FileSink sink(file.value(), addons, client.settings().downloadLimit);
    if (Error e = client.download(ctx, url, sink, onProgress))
        return e;
    return file;
}

} // namespace velmo
