// A ZIP archive read from a buffer in memory or from a file (libzip), with only what the
// installer needs: raw names, folder detection, and verified content streams.
#pragma once

#include "result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct zip;
struct zip_file;

namespace velmo {

class ZipStream {
public:
    ZipStream(zip_file* f, std::string name, uint64_t size);
    ZipStream(ZipStream&&) noexcept;
    ~ZipStream();

    // Reads up to n bytes; 0 at the end. The end is only reported once the
    // entry's CRC-32 and size have been verified; more bytes than the declared
    // size fail at once.
    Result<size_t> read(char* buf, size_t n);

private:
    zip_file* f_;
    std::string name_;
    uint64_t size_, total_ = 0;
};

class ZipArchive {
public:
    struct Entry {
        std::string name;  // raw bytes, "/" as separator
        bool isDir = false;
        uint64_t size = 0;  // the declared uncompressed size
    };

    // Opens data as an archive; data must outlive the archive.
    static Result<ZipArchive> open(std::string_view data);
    // Opens the regular file open as fd, through a descriptor of its own.
    static Result<ZipArchive> openFile(int fd);
    ZipArchive(ZipArchive&&) noexcept;
    ~ZipArchive();

    uint64_t count() const;
    Entry entry(uint64_t i) const;
    // Fails for methods other than stored (0) and deflated (8), or a damaged local header.
    Result<ZipStream> openStream(uint64_t i) const;

private:
    explicit ZipArchive(zip* z) : z_(z) {}
    zip* z_;
};

} // namespace velmo
