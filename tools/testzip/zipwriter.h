// Writes ZIP archives for tests, with every field under the test's control,
// so that damaged and unusual archives can be made on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::testzip {

struct Entry {
    std::string name;
    std::string data;
    uint16_t method = 8;                       // 0 stored, 8 deflated; others store data as given
    uint16_t madeBy = (3 << 8) | 20;           // creator system 3 (Unix)
    uint32_t external = 0100644u << 16;        // Unix mode in the upper 16 bits
    std::optional<uint32_t> crc;               // declared CRC-32 (default: the real one)
    std::optional<uint32_t> size;              // declared uncompressed size (default: the real one)
    bool corruptDeflate = false;               // flip bytes inside the compressed data
};

// A folder entry in the Unix style.
Entry dirEntry(std::string name);
// A symbolic link entry whose content is the target.
Entry linkEntry(std::string name, std::string target);

std::string build(const std::vector<Entry>& entries);

// zlib's deflate: windowBits -15 gives raw deflate data, 31 a gzip stream.
std::string deflate(const std::string& in, int windowBits);

// The archive a GitLab instance serves for path=VelmoUI: every file below
// folder, under "top/VelmoUI/...", with folder entries for each folder;
// then the extra entries as given.
std::string fromFolder(const std::string& folder, const std::string& top, std::vector<Entry> extra = {});

} // namespace velmo::testzip
