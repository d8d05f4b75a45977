#include "font_check.h"

#include "font.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Our own copy of stb_truetype (the same release as the one inside ImGui)
// runs CFF charstrings on their table's true bounds; where ImGui's copy would
// stop the program on a failed assertion, this one notes it and goes on.
thread_local bool stbAsserted = false;
void stbFailed() { stbAsserted = true; }

} // namespace

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_assert(x) ((x) ? (void)0 : stbFailed())
#include <imstb_truetype.h>

namespace velmo {

namespace {

// The file's bytes, every read bounded. An offset or length past the end
// reads as nothing: has() says whether it lies inside.
class Bytes {
public:
    Bytes(const unsigned char* data, uint64_t size) : d_(data), size_(size) {}
    bool has(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }
    uint8_t u8(uint64_t at) const { return d_[at]; }
    uint16_t u16(uint64_t at) const { return uint16_t((d_[at] << 8) | d_[at + 1]); }
    int16_t s16(uint64_t at) const { return int16_t(u16(at)); }
    uint32_t u32(uint64_t at) const { return (uint32_t(u16(at)) << 16) | u16(at + 2); }
    // A big-endian number of n bytes (1 to 4).
    uint32_t un(uint64_t at, unsigned n) const {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 8) | d_[at + i];
        return v;
    }
    const unsigned char* data() const { return d_; }
    uint64_t size() const { return size_; }

private:
    const unsigned char* d_;
    uint64_t size_;
};

struct Span {
    uint64_t at = 0, len = 0;
    bool found = false;
    uint64_t end() const { return at + len; }
    bool holds(uint64_t from, uint64_t n) const { return from >= at && from <= end() && n <= end() - from; }
};

constexpr uint32_t tag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint8_t(t[3]);
}

// A CFF INDEX: where it begins and ends, its count and offset size.
struct CffIndex {
    uint64_t at = 0, end = 0;
    uint32_t count = 0;
    unsigned offSize = 0;
    // Element i, as stb's cff_index_get finds it; empty (as stb takes it) where it lies outside the INDEX.
    Span element(const Bytes& b, uint32_t i) const {
        const uint64_t offsets = at + 3;
        const uint64_t start = b.un(offsets + uint64_t(i) * offSize, offSize);
        const uint64_t stop = b.un(offsets + uint64_t(i + 1) * offSize, offSize);
        const uint64_t from = at + 2 + uint64_t(count + 1) * offSize + start;
        if (stop < start || from > end || stop - start > end - from)
            return {};
        return {from, stop - start, true};
    }
};

// What a face's CFF table gives stb, once checked.
struct Cff {
    CffIndex charStrings;
    bool cid = false;
    uint32_t fontDicts = 0;  // the FDArray's count, for a CID font
    uint64_t fdSelect = 0;   // where the FDSelect begins, for a CID font
};

struct Face {
    uint64_t start = 0;
    Span cmap, head, hhea, hmtx, maxp, loca, glyf;
    uint64_t subtable = 0;  // the character map's subtable stb chose
    uint32_t glyphs = 0;
    unsigned locaFormat = 0;
    int height = 0;  // ascent less descent, in font units
    std::optional<Cff> cff;
};

// A glyph's bounding box may reach this many times the font's height from
// its origin: a box beyond it is no real glyph, and its bitmap would claim
// the atlas's memory.
constexpr int maxBoxInHeights = 4;

// Component glyphs: depth and count beyond any real font's, bounding the work.
constexpr int maxComponentDepth = 8;
constexpr int maxComponents = 512;

// Where face index begins, or nothing when the file's headers point outside
// it. stb_truetype trusts them and reads wherever they point.
std::optional<uint64_t> faceStart(const Bytes& b, int index) {
    if (!fontParses(b.data(), b.size()) || index < 0)
        return std::nullopt;
    uint64_t off = 0;
    if (b.u32(0) == tag("ttcf")) {
        if (uint64_t(index) >= b.u32(8) || !b.has(12, 4 * (uint64_t(index) + 1)))
            return std::nullopt;
        off = b.u32(12 + 4 * uint64_t(index));
    } else if (index != 0) {
        return std::nullopt;
    }
    if (!b.has(off, 12) || !b.has(off + 12, 16 * uint64_t(b.u16(off + 4))))
        return std::nullopt;
    return off;
}

// The first table of the tag, as stb finds it; every table must lie inside the file.
std::optional<Span> tableDirectory(const Bytes& b, uint64_t start, uint32_t want) {
    Span found;
    const uint64_t tables = b.u16(start + 4);
    for (uint64_t i = 0; i < tables; ++i) {
        const uint64_t rec = start + 12 + 16 * i;
        const Span t{b.u32(rec + 8), b.u32(rec + 12), true};
        if (!b.has(t.at, t.len))
            return std::nullopt;
        if (b.u32(rec) == want && !found.found)
            found = t;
    }
    return found;
}

// The character map's subtable stb takes: the last Unicode encoding record.
std::optional<uint64_t> chosenSubtable(const Bytes& b, const Span& cmap) {
    if (cmap.len < 4 || !cmap.holds(cmap.at + 4, 8 * uint64_t(b.u16(cmap.at + 2))))
        return std::nullopt;  // its encoding records are read without a bound
    uint64_t chosen = 0;
    for (uint64_t i = 0, n = b.u16(cmap.at + 2); i < n; ++i) {
        const uint64_t rec = cmap.at + 4 + 8 * i;
        const uint16_t platform = b.u16(rec), encoding = b.u16(rec + 2);
        if (platform == STBTT_PLATFORM_ID_UNICODE ||
            (platform == STBTT_PLATFORM_ID_MICROSOFT &&
             (encoding == STBTT_MS_EID_UNICODE_BMP || encoding == STBTT_MS_EID_UNICODE_FULL)))
            chosen = cmap.at + b.u32(rec + 4);
    }
    // Formats stb reads; any other stops it on an assertion.
    if (chosen == 0 || !cmap.holds(chosen, 2))
        return std::nullopt;
    const uint16_t format = b.u16(chosen);
    if (format != 0 && format != 4 && format != 6 && format != 12 && format != 13)
        return std::nullopt;
    return chosen;
}

// The glyph stb's FindGlyphIndex gives for c, each read it makes checked to
// lie inside the character map; nothing where one does not, or where stb
// would stop on an assertion.
std::optional<uint32_t> glyphOf(const Bytes& b, const Face& f, uint32_t c) {
    const Span& m = f.cmap;
    const uint64_t t = f.subtable;
    auto in = [&](uint64_t at, uint64_t n) { return m.holds(at, n); };
    switch (b.u16(t)) {
    case 0: {
        if (!in(t, 6))
            return std::nullopt;
        const int64_t bytes = b.u16(t + 2);
        if (int64_t(c) >= bytes - 6)
            return 0u;
        return in(t + 6 + c, 1) ? std::optional<uint32_t>(b.u8(t + 6 + c)) : std::nullopt;
    }
    case 6: {
        if (!in(t, 10))
            return std::nullopt;
        const uint32_t first = b.u16(t + 6), count = b.u16(t + 8);
        if (c < first || c >= first + count)
            return 0u;
        const uint64_t at = t + 10 + 2 * uint64_t(c - first);
        return in(at, 2) ? std::optional<uint32_t>(b.u16(at)) : std::nullopt;
    }
    case 4: {
        if (!in(t, 14))
            return std::nullopt;
        const uint16_t segs = b.u16(t + 6) >> 1;
        uint16_t range = b.u16(t + 8) >> 1, selector = b.u16(t + 10);
        const uint16_t shift = b.u16(t + 12) >> 1;
        const uint64_t ends = t + 14;
        if (c > 0xFFFF)
            return 0u;
        uint64_t search = ends;
        if (!in(search + 2 * uint64_t(shift), 2))
            return std::nullopt;
        if (c >= b.u16(search + 2 * uint64_t(shift)))
            search += 2 * uint64_t(shift);
        search -= 2;
        for (; selector; --selector) {
            range >>= 1;
            if (!in(search + 2 * uint64_t(range), 2))
                return std::nullopt;
            if (c > b.u16(search + 2 * uint64_t(range)))
                search += 2 * uint64_t(range);
        }
        search += 2;
        if (search < ends)
            return std::nullopt;
        const uint64_t item = uint16_t((search - ends) >> 1);
        const uint64_t starts = ends + 2 * uint64_t(segs) + 2, deltas = starts + 2 * uint64_t(segs),
                       rangeOffsets = deltas + 2 * uint64_t(segs);
        if (!in(ends + 2 * item, 2) || c > b.u16(ends + 2 * item))
            return std::nullopt;  // stb asserts the search found the segment
        if (!in(starts + 2 * item, 2) || !in(deltas + 2 * item, 2) || !in(rangeOffsets + 2 * item, 2))
            return std::nullopt;
        const uint16_t start = b.u16(starts + 2 * item);
        if (c < start)
            return 0u;
        const uint16_t offset = b.u16(rangeOffsets + 2 * item);
        if (offset == 0)
            return uint16_t(c + uint16_t(b.s16(deltas + 2 * item)));
        const uint64_t at = offset + 2 * uint64_t(c - start) + rangeOffsets + 2 * item;
        return in(at, 2) ? std::optional<uint32_t>(b.u16(at)) : std::nullopt;
    }
    default: {  // 12 and 13
        if (!in(t, 16))
            return std::nullopt;
        const uint32_t groups = b.u32(t + 12);
        if (!in(t + 16, 12 * uint64_t(groups)))
            return std::nullopt;
        int64_t low = 0, high = groups;
        while (low < high) {
            const int64_t mid = low + ((high - low) >> 1);
            const uint64_t g = t + 16 + 12 * uint64_t(mid);
            if (c < b.u32(g))
                high = mid;
            else if (c > b.u32(g + 4))
                low = mid + 1;
            else
                return b.u16(t) == 12 ? uint32_t(b.u32(g + 8) + c - b.u32(g)) : b.u32(g + 8);
        }
        return 0u;
    }
    }
}

// A box stb takes for a glyph's bitmap: ordered, and within reach of the font's height.
bool boxSound(const Face& f, int x0, int y0, int x1, int y1) {
    const int reach = maxBoxInHeights * f.height;
    auto near = [&](int v) { return v >= -reach && v <= reach; };
    return x0 <= x1 && y0 <= y1 && near(x0) && near(y0) && near(x1) && near(y1);
}

// The horizontal metrics stb reads for glyph g lie inside hmtx.
bool metricsSound(const Bytes& b, const Face& f, uint32_t g) {
    const uint64_t longs = b.u16(f.hhea.at + 34);
    if (longs == 0)
        return false;  // stb would read before the table
    if (g < longs)
        return f.hmtx.len >= 4 * uint64_t(g) + 4;
    return f.hmtx.len >= 4 * longs && f.hmtx.len >= 4 * longs + 2 * uint64_t(g - longs) + 2;
}

// Where glyph g's outline lies in glyf, as loca says; empty for an empty glyph.
std::optional<Span> outlineOf(const Bytes& b, const Face& f, uint32_t g) {
    const uint64_t width = f.locaFormat == 0 ? 2 : 4;
    if (g >= f.glyphs || !f.loca.holds(f.loca.at + width * g, 2 * width))
        return std::nullopt;
    const uint64_t at = f.loca.at + width * g;
    const uint64_t from = f.locaFormat == 0 ? 2 * uint64_t(b.u16(at)) : b.u32(at);
    const uint64_t to = f.locaFormat == 0 ? 2 * uint64_t(b.u16(at + 2)) : b.u32(at + 4);
    if (from > to || to > f.glyf.len)
        return std::nullopt;  // stb would read from "from" on, without an end
    return Span{f.glyf.at + from, to - from, true};
}

// A simple outline: every flag and coordinate stb reads inside the glyph, and
// no contour that makes stb read or write past its array of points.
bool simpleOutlineSound(const Bytes& b, const Span& o, int contours) {
    const uint64_t endPoints = o.at + 10;
    if (!o.holds(endPoints, 2 * uint64_t(contours) + 2))
        return false;
    int last = -1;
    for (int i = 0; i < contours; ++i) {
        const int end = b.u16(endPoints + 2 * i);
        if (end <= last)
            return false;  // contours out of order make stb write past its array
        last = end;
    }
    const uint64_t instructions = b.u16(endPoints + 2 * uint64_t(contours));
    uint64_t p = endPoints + 2 * uint64_t(contours) + 2 + instructions;
    const int points = last + 1;
    std::vector<uint8_t> flags(points);
    uint8_t flag = 0, repeat = 0;
    for (int i = 0; i < points; ++i) {
        if (repeat == 0) {
            if (!o.holds(p, 1))
                return false;
            flag = b.u8(p++);
            if (flag & 8) {
                if (!o.holds(p, 1))
                    return false;
                repeat = b.u8(p++);
            }
        } else {
            --repeat;
        }
        flags[i] = flag;
    }
    for (uint8_t shortBit : {2, 4}) {  // the x coordinates, then the y ones
        const uint8_t sameBit = uint8_t(shortBit << 3);
        for (uint8_t fl : flags) {
            const uint64_t n = (fl & shortBit) ? 1 : (fl & sameBit) ? 0 : 2;
            if (!o.holds(p, n))
                return false;
            p += n;
        }
    }
    // A last contour of one off-curve point makes stb read one point past its array.
    const int lastStart = contours > 1 ? b.u16(endPoints + 2 * (contours - 2)) + 1 : 0;
    return !(lastStart == points - 1 && !(flags[points - 1] & 1));
}

bool outlineSound(const Bytes& b, const Face& f, uint32_t g, int depth, int& components);

// A composite outline: each component's record inside the glyph, in the form
// stb knows, and each component itself sound.
bool compositeSound(const Bytes& b, const Face& f, const Span& o, int depth, int& components) {
    uint64_t p = o.at + 10;
    for (bool more = true; more;) {
        if (!o.holds(p, 4))
            return false;
        const uint16_t flags = b.u16(p), glyph = b.u16(p + 2);
        p += 4;
        if (!(flags & 2))
            return false;  // point matching: stb stops on an assertion
        p += (flags & 1) ? 4 : 2;
        p += (flags & 8) ? 2 : (flags & 64) ? 4 : (flags & 128) ? 8 : 0;
        if (!o.holds(p, 0) || ++components > maxComponents || !outlineSound(b, f, glyph, depth + 1, components))
            return false;
        more = flags & 32;
    }
    return true;
}

bool outlineSound(const Bytes& b, const Face& f, uint32_t g, int depth, int& components) {
    if (depth > maxComponentDepth)
        return false;  // a component that holds itself would recurse without end
    std::optional<Span> o = outlineOf(b, f, g);
    if (!o)
        return false;
    if (o->len == 0)
        return true;
    if (o->len < 10)
        return false;
    if (!boxSound(f, b.s16(o->at + 2), b.s16(o->at + 4), b.s16(o->at + 6), b.s16(o->at + 8)))
        return false;
    const int contours = b.s16(o->at);
    if (contours > 0)
        return simpleOutlineSound(b, *o, contours);
    if (contours == -1)
        return compositeSound(b, f, *o, depth, components);
    return contours == 0;  // other negative counts stop stb on an assertion
}

// The CFF INDEX at "at", wholly inside the table.
std::optional<CffIndex> cffIndexAt(const Bytes& b, const Span& cff, uint64_t at) {
    CffIndex x;
    x.at = at;
    if (!cff.holds(at, 2))
        return std::nullopt;
    x.count = b.u16(at);
    if (x.count == 0) {
        x.end = at + 2;
        return x;
    }
    if (!cff.holds(at + 2, 1))
        return std::nullopt;
    x.offSize = b.u8(at + 2);
    if (x.offSize < 1 || x.offSize > 4)
        return std::nullopt;
    const uint64_t offsets = at + 3, dataAt = offsets + uint64_t(x.count + 1) * x.offSize;
    if (!cff.holds(offsets, dataAt - offsets))
        return std::nullopt;
    const uint64_t last = b.un(offsets + uint64_t(x.count) * x.offSize, x.offSize);
    if (last < 1 || !cff.holds(dataAt, last - 1))
        return std::nullopt;
    x.end = dataAt + last - 1;
    return x;
}

// The keys stb reads from a CFF DICT, their first integers as stb takes them.
struct CffDict {
    uint32_t charStrings = 0, charStringType = 2, fdArray = 0, fdSelect = 0, subrs = 0;
    uint32_t privateDict[2] = {0, 0};  // size, offset
};

// A DICT as stb walks it: no operand byte stb stops on, and integers only
// where it reads integers. (Reads past the DICT's end take zeros, as stb's do.)
std::optional<CffDict> cffDict(const Bytes& b, const Span& d) {
    CffDict out;
    std::vector<uint32_t> operands;
    bool realSeen = false;
    std::vector<int> seen;
    uint64_t p = d.at;
    auto get = [&]() -> uint8_t { return p < d.end() ? b.u8(p++) : 0; };
    auto peek = [&]() -> uint8_t { return p < d.end() ? b.u8(p) : 0; };
    while (p < d.end()) {
        operands.clear();
        realSeen = false;
        while (peek() >= 28) {
            const int b0 = get();
            if (b0 == 30) {
                realSeen = true;
                while (p < d.end()) {
                    const uint8_t v = get();
                    if ((v & 0xF) == 0xF || (v >> 4) == 0xF)
                        break;
                }
            } else if (b0 >= 32 && b0 <= 246) {
                operands.push_back(uint32_t(b0 - 139));
            } else if (b0 >= 247 && b0 <= 250) {
                operands.push_back(uint32_t((b0 - 247) * 256 + get() + 108));
            } else if (b0 >= 251 && b0 <= 254) {
                operands.push_back(uint32_t(-(b0 - 251) * 256 - get() - 108));
            } else if (b0 == 28) {
                const uint32_t hi = get();
                operands.push_back((hi << 8) | get());
            } else if (b0 == 29) {
                uint32_t v = 0;
                for (int i = 0; i < 4; ++i)
                    v = (v << 8) | get();
                operands.push_back(v);
            } else {
                return std::nullopt;  // 31 and 255: stb stops on an assertion
            }
        }
        int op = get();
        if (op == 12)
            op = get() | 0x100;
        uint32_t* keys[] = {&out.charStrings, &out.charStringType, &out.fdArray, &out.fdSelect, &out.subrs,
                            &out.privateDict[0]};
        const int codes[] = {17, 0x106, 0x124, 0x125, 19, 18};
        for (size_t k = 0; k < std::size(codes); ++k) {
            if (op != codes[k])
                continue;
            if (realSeen)
                return std::nullopt;  // stb reads these as integers and stops on a real number
            if (std::find(seen.begin(), seen.end(), op) != seen.end())
                break;  // stb takes the first
            seen.push_back(op);
            const size_t want = op == 18 ? 2 : 1;
            for (size_t i = 0; i < want && i < operands.size(); ++i)
                keys[k][i] = operands[i];
        }
    }
    return out;
}

// The Subrs INDEX a DICT's Private DICT names, as stb's get_subrs finds it.
bool privateSound(const Bytes& b, const Span& cff, const CffDict& dict) {
    const uint64_t size = dict.privateDict[0], offset = dict.privateDict[1];
    if (size == 0 || offset == 0)
        return true;
    if (!cff.holds(cff.at + offset, size))
        return false;
    std::optional<CffDict> priv = cffDict(b, {cff.at + offset, size, true});
    if (!priv)
        return false;
    return priv->subrs == 0 || cffIndexAt(b, cff, cff.at + offset + priv->subrs).has_value();
}

// The CFF table as stb's InitFont reads it, every INDEX, DICT and offset inside the table.
std::optional<Cff> cffTable(const Bytes& b, const Span& cff) {
    if (cff.len < 3 || b.u8(cff.at + 2) > cff.len)
        return std::nullopt;
    std::optional<CffIndex> names = cffIndexAt(b, cff, cff.at + b.u8(cff.at + 2));
    std::optional<CffIndex> topDicts = names ? cffIndexAt(b, cff, names->end) : std::nullopt;
    if (!topDicts || topDicts->count == 0)
        return std::nullopt;
    std::optional<CffIndex> strings = cffIndexAt(b, cff, topDicts->end);
    if (!strings || !cffIndexAt(b, cff, strings->end))  // the global subroutines
        return std::nullopt;
    std::optional<CffDict> top = cffDict(b, topDicts->element(b, 0));
    if (!top || top->charStringType != 2 || top->charStrings == 0 || !privateSound(b, cff, *top))
        return std::nullopt;
    Cff out;
    if (top->fdArray) {
        if (top->fdSelect == 0 || top->fdSelect >= cff.len)
            return std::nullopt;
        std::optional<CffIndex> fds = cffIndexAt(b, cff, cff.at + top->fdArray);
        if (!fds)
            return std::nullopt;
        for (uint32_t i = 0; i < fds->count; ++i) {
            std::optional<CffDict> fd = cffDict(b, fds->element(b, i));
            if (!fd || !privateSound(b, cff, *fd))
                return std::nullopt;
        }
        out.cid = true;
        out.fontDicts = fds->count;
        out.fdSelect = cff.at + top->fdSelect;
    }
    std::optional<CffIndex> charStrings = cffIndexAt(b, cff, cff.at + top->charStrings);
    if (!charStrings)
        return std::nullopt;
    out.charStrings = *charStrings;
    return out;
}

// The font dict stb's cid_get_glyph_subrs picks for glyph g is one the FDArray has.
bool fdSelectSound(const Bytes& b, const Span& cff, const Cff& c, uint32_t g) {
    const uint64_t at = c.fdSelect;
    const uint8_t format = b.u8(at);
    int64_t fd = -1;
    if (format == 0) {
        if (!cff.holds(at + 1 + g, 1))
            return false;
        fd = b.u8(at + 1 + g);
    } else if (format == 3) {
        if (!cff.holds(at + 1, 4))
            return false;
        const uint32_t ranges = b.u16(at + 1);
        uint32_t first = b.u16(at + 3);
        for (uint32_t i = 0; i < ranges; ++i) {
            const uint64_t r = at + 5 + 3 * uint64_t(i);
            if (!cff.holds(r, 3))
                return false;
            const uint32_t end = b.u16(r + 1);
            if (g >= first && g < end) {
                fd = b.u8(r);
                break;
            }
            first = end;
        }
    }
    return fd >= 0 && fd < int64_t(c.fontDicts);
}

// Glyph g of a CFF face: stb's own charstring interpreter run on the table's
// true bounds, with no assertion failed and a box stb can draw.
bool charStringSound(const Bytes& b, const Face& f, const Span& cffSpan, stbtt_fontinfo info, uint32_t g) {
    const Cff& c = *f.cff;
    if (g >= c.charStrings.count || (c.cid && !fdSelectSound(b, cffSpan, c, g)))
        return false;
    info.cff.size = int(cffSpan.len);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbAsserted = false;
    stbtt_GetGlyphBox(&info, int(g), &x0, &y0, &x1, &y1);
    return !stbAsserted && boxSound(f, x0, y0, x1, y1);
}

// Face index of the file with every table stb reads sized as it reads it.
std::optional<Face> faceOf(const Bytes& b, int index, Span& cff) {
    std::optional<uint64_t> start = faceStart(b, index);
    if (!start || stbtt_GetFontOffsetForIndex(b.data(), index) != int64_t(*start))
        return std::nullopt;
    Face f;
    f.start = *start;
    Span* tables[] = {&f.cmap, &f.head, &f.hhea, &f.hmtx, &f.maxp, &f.loca, &f.glyf, &cff};
    const uint32_t tags[] = {tag("cmap"), tag("head"), tag("hhea"), tag("hmtx"),
                             tag("maxp"), tag("loca"), tag("glyf"), tag("CFF ")};
    for (size_t i = 0; i < std::size(tags); ++i) {
        std::optional<Span> t = tableDirectory(b, f.start, tags[i]);
        if (!t)
            return std::nullopt;
        *tables[i] = *t;
    }
    // stb takes a table at offset 0 for none.
    auto present = [](const Span& s) { return s.found && s.at != 0; };
    if (!present(f.cmap) || !present(f.head) || f.head.len < 54 || !present(f.hhea) || f.hhea.len < 36 ||
        !present(f.hmtx) || !present(f.maxp) || f.maxp.len < 6)
        return std::nullopt;
    f.glyphs = b.u16(f.maxp.at + 4);
    f.height = b.s16(f.hhea.at + 4) - b.s16(f.hhea.at + 6);
    f.locaFormat = b.u16(f.head.at + 50);
    if (f.height <= 0)
        return std::nullopt;  // stb divides by it
    if (present(f.glyf)) {
        if (!present(f.loca) || f.locaFormat > 1)
            return std::nullopt;
    } else if (!present(cff) || !(f.cff = cffTable(b, cff))) {
        return std::nullopt;
    }
    std::optional<uint64_t> subtable = chosenSubtable(b, f.cmap);
    if (!subtable)
        return std::nullopt;
    f.subtable = *subtable;
    return f;
}

} // namespace

bool fontParses(const unsigned char* data, size_t size) {
    // A TrueType or OpenType file or collection begins with one of these tags.
    if (size < 12)
        return false;
    const uint32_t t = Bytes(data, size).u32(0);
    return t == 0x00010000 || t == tag("true") || t == tag("OTTO") || t == tag("ttcf");
}

bool faceDraws(const std::string& bytes, int index, char32_t c) {
    const Bytes b(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (bytes.size() >= (1u << 30))
        return false;  // stb's offsets are ints
    Span cff;
    std::optional<Face> f = faceOf(b, index, cff);
    if (!f)
        return false;
    std::optional<uint32_t> g = glyphOf(b, *f, uint32_t(c));
    if (!g || *g == 0 || *g >= f->glyphs || !metricsSound(b, *f, *g))
        return false;
    // What was checked is what stb reads: it loads the face and finds the same glyph.
    stbtt_fontinfo info;
    stbAsserted = false;
    if (!stbtt_InitFont(&info, b.data(), int(f->start)) || stbtt_FindGlyphIndex(&info, int(c)) != int64_t(*g) ||
        stbAsserted)
        return false;
    if (f->cff)
        return charStringSound(b, *f, cff, info, *g);
    int components = 0;
    return outlineSound(b, *f, *g, 0, components);
}

bool notoSansDraws(char32_t c) {
    struct Face {
        stbtt_fontinfo info{};
        bool ok = false;
    };
    static const Face noto = [] {
        Face f;
        f.ok = fontParses(resources::notoSans(), resources::notoSansSize()) &&
               stbtt_InitFont(&f.info, resources::notoSans(), 0);
        return f;
    }();
    return noto.ok && stbtt_FindGlyphIndex(&noto.info, int(c)) != 0;
}

} // namespace velmo
