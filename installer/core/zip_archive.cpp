#include "zip_archive.h"

#include "translate.h"
#include "zip_library.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace velmo {

namespace {

// Creator systems whose external attributes hold a Unix mode, or DOS bits.
// Some writers (Go's archive/zip among them) record NTFS as 11, which the
// format assigns to MVS, rather than its own 10; both count.
constexpr uint8_t unixLike[] = {ZIP_OPSYS_UNIX, ZIP_OPSYS_OS_X};
constexpr uint8_t dosLike[] = {ZIP_OPSYS_DOS, ZIP_OPSYS_WINDOWS_NTFS, ZIP_OPSYS_MVS, ZIP_OPSYS_VFAT};

template <size_t N>
bool among(uint8_t v, const uint8_t (&set)[N]) {
    for (uint8_t s : set)
        if (s == v)
            return true;
    return false;
}

// An entry libzip can't open; its reason comes in English.
Error cantOpen(const std::string& name, const char* reason) {
    // TRANSLATORS: %s is the name of a file inside the downloaded archive; libzip's reason
    // (in English) follows.
    return Error(joinedText(trf("can't open %s in the archive", {name}), reason));
}

} // namespace

ZipStream::ZipStream(zip_file* f, std::string name, uint64_t size) : f_(f), name_(std::move(name)), size_(size) {}
ZipStream::ZipStream(ZipStream&& o) noexcept : f_(o.f_), name_(std::move(o.name_)), size_(o.size_), total_(o.total_) {
    o.f_ = nullptr;
}
ZipStream::~ZipStream() {
    if (f_)
        zip_fclose(f_);
}

Result<size_t> ZipStream::read(char* buf, size_t n) {
    zip_int64_t got = zip_fread(f_, buf, n);
    if (got < 0)
        // TRANSLATORS: %s is the name of a file inside the downloaded archive; libzip's reason
        // (in English) follows.
        return Error(joinedText(trf("can't read %s in the archive", {name_}), zip_file_strerror(f_)));
    total_ += static_cast<uint64_t>(got);
    if (total_ > size_)
        return Error(joinedText("read " + name_, tr("more data than the archive declares")));
    if (got == 0 && total_ != size_)
        return Error(joinedText("read " + name_, tr("less data than the archive declares")));
    return static_cast<size_t>(got);
}

namespace {

const Error notAZip("zip: not a valid zip file");

// An archive over src, which it then owns; src is freed when it fails.
Result<zip_t*> openSource(zip_source_t* src, zip_error_t& err) {
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
        zip_source_free(src);
        std::string text = std::string("zip: ") + zip_error_strerror(&err);
        zip_error_fini(&err);
        return Error(text);
    }
    zip_error_fini(&err);
    return z;
}

} // namespace

Result<ZipArchive> ZipArchive::open(std::string_view data) {
    if (Error missing = zipLibraryError())
        return missing;
    if (data.empty())
        return notAZip;  // libzip would take it for a new, empty archive
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        return Error("zip: cannot read the archive");
    }
    Result<zip_t*> z = openSource(src, err);
    if (!z)
        return z.error();
    return ZipArchive(z.value());
}

Result<ZipArchive> ZipArchive::openFile(int fd) {
    if (Error missing = zipLibraryError())
        return missing;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return notAZip;  // an empty file too, as in open
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* f = own < 0 ? nullptr : ::fdopen(own, "rb");
    if (!f) {
        if (own >= 0)
            ::close(own);
        return Error("zip: cannot read the archive");
    }
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_filep_create(f, 0, -1, &err);
    if (!src) {
        std::fclose(f);
        zip_error_fini(&err);
        return Error("zip: cannot read the archive");
    }
    Result<zip_t*> z = openSource(src, err);
    if (!z)
        return z.error();
    return ZipArchive(z.value());
}

ZipArchive::ZipArchive(ZipArchive&& o) noexcept : z_(o.z_) { o.z_ = nullptr; }
ZipArchive::~ZipArchive() {
    if (z_)
        zip_discard(z_);
}

uint64_t ZipArchive::count() const { return static_cast<uint64_t>(zip_get_num_entries(z_, 0)); }

ZipArchive::Entry ZipArchive::entry(uint64_t i) const {
    Entry e;
    const char* name = zip_get_name(z_, i, ZIP_FL_ENC_RAW);
    e.name = name ? name : "";
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(z_, i, 0, &opsys, &attr);
    e.isDir = (!e.name.empty() && e.name.back() == '/') ||
              (among(opsys, unixLike) && ((attr >> 16) & 0xF000) == 0x4000) ||
              (among(opsys, dosLike) && (attr & 0x10));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z_, i, ZIP_FL_ENC_RAW, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        e.size = st.size;
    return e;
}

Result<ZipStream> ZipArchive::openStream(uint64_t i) const {
    zip_stat_t st;
    zip_stat_init(&st);
    std::string name = entry(i).name;
    if (zip_stat_index(z_, i, ZIP_FL_ENC_RAW, &st) != 0)
        return cantOpen(name, zip_strerror(z_));
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
        // TRANSLATORS: %d is the number of the compression method that a ZIP entry names.
        return Error(joinedText("open " + name, trf("unsupported compression method %d", {st.comp_method})));
    // libzip checks no CRC-32 for an empty entry; the CRC-32 of no bytes is 0.
    if (st.size == 0 && (st.valid & ZIP_STAT_CRC) && st.crc != 0)
        return Error(joinedText("read " + name, tr("CRC error")));
    zip_file_t* f = zip_fopen_index(z_, i, 0);
    if (!f)
        return cantOpen(name, zip_strerror(z_));
    return ZipStream(f, name, st.size);
}

} // namespace velmo
