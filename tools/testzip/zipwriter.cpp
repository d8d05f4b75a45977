/*
 * Builds ZIP archives in memory for tests, including damaged ones. fromFolder() turns a directory
 * tree into entries, and build() writes each entry's header and data while it gathers the central
 * directory, which it appends at the end. Entry fields can override the checksum and size or
 * corrupt the data. Sizes and offsets are 32-bit fields and the entry count is 16-bit, so archives
 * must stay below 4 GiB and 65,536 entries.
 */
#include "zipwriter.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <zlib.h>

namespace velmo::testzip {

namespace {

// Low byte first, as ZIP requires: 0x1234 is written as 34 12.
void put16(std::string& o, uint32_t v) {
    o += static_cast<char>(v & 0xFF);
    o += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& o, uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}

} // namespace

// windowBits picks the wrapper: -15 gives the raw stream that ZIP entries hold, 31 a gzip stream.
std::string deflate(const std::string& in, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound makes room for the worst case, so a single Z_FINISH call completes; the string
    // is then cut to the bytes written.
    std::string out(deflateBound(&z, in.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    ::deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

namespace {

void collect(const std::string& root, const std::string& rel, std::vector<std::string>& dirs,
             std::vector<std::string>& files) {
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d)
        throw std::runtime_error("opendir " + root + "/" + rel);
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    // readdir gives no fixed order; sorting makes the archive repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        // stat follows links, so a link to a file is packed as that file's content.
        stat((root + "/" + r).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            // Added before its children, so parents come first in the archive.
            dirs.push_back(r);
            collect(root, r, dirs, files);
        } else {
            files.push_back(r);
        }
    }
}

} // namespace

Entry dirEntry(std::string name) {
    Entry e;
    e.name = std::move(name);
    e.method = 0;
    // The Unix mode sits in the upper 16 bits and the DOS directory bit in the low byte:
    // 0x41ED0010.
    e.external = (040755u << 16) | 0x10;
    return e;
}

Entry linkEntry(std::string name, std::string target) {
    Entry e;
    e.name = std::move(name);
    // A symbolic link's content is its target path.
    e.data = std::move(target);
    e.method = 0;
    e.external = 0120777u << 16;
    return e;
}

std::string build(const std::vector<Entry>& entries) {
    std::string out, central;
    for (const Entry& e : entries) {
        uint32_t crc = e.crc.value_or(static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
        uint32_t size = e.size.value_or(static_cast<uint32_t>(e.data.size()));
        std::string body = e.method == 8 ? deflate(e.data, -15) : e.data;
        // Flips bytes 1, 4, 7 and so on but not the last; the checksum and size still describe the
        // intact data.
        if (e.corruptDeflate && body.size() > 4)
            for (size_t i = 1; i < body.size() - 1; i += 3)
                body[i] = static_cast<char>(body[i] ^ 0x5A);
        // Taken before the header is written, because the central directory must point at its
        // start.
        uint32_t offset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);  // names are UTF-8
        put16(out, e.method);
        put16(out, 0);
        // DOS date for 1 January 1980, fixed so that equal input gives equal bytes.
        put16(out, 0x21);
        put32(out, crc);
        put32(out, static_cast<uint32_t>(body.size()));
        put32(out, size);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += body;

        put32(central, 0x02014b50);
        put16(central, e.madeBy);
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, e.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, static_cast<uint32_t>(body.size()));
        put32(central, size);
        put16(central, static_cast<uint32_t>(e.name.size()));
        // Extra field length, comment length, disk number and internal attributes.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.external);
        put32(central, offset);
        central += e.name;
    }
    uint32_t cdOffset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk, then in total; there is one disk.
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

std::string fromFolder(const std::string& folder, const std::string& top, std::vector<Entry> extra) {
    std::vector<std::string> dirs, files;
    collect(folder, "", dirs, files);
    std::vector<Entry> entries{dirEntry(top + "/"), dirEntry(top + "/VelmoUI/")};
    for (const std::string& d : dirs)
        entries.push_back(dirEntry(top + "/VelmoUI/" + d + "/"));
    for (const std::string& f : files) {
        std::ifstream in(folder + "/" + f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        Entry e;
        e.name = top + "/VelmoUI/" + f;
        e.data = ss.str();
        entries.push_back(std::move(e));
    }
    // Names are used as given, without top in front.
    for (Entry& e : extra)
        entries.push_back(std::move(e));
    return build(entries);
}

} // namespace velmo::testzip
