/*
 * Checks, encodes and repairs UTF-8, and measures and shortens text by display columns. validAt is
 * the base: characterAt takes a character's length from it, decodeAt turns those bytes into a code
 * point, and columnsOf looks that up in two range tables. columns and fitColumns walk a string
 * through characterAt, while sanitize calls validAt directly. Bytes that form no valid sequence
 * are stepped over singly.
 */
#include "utf8.h"

#include <algorithm>
#include <iterator>

namespace velmo::utf8 {

// Gives the length in bytes, 1 to 4, of the sequence starting at s[i], or 0 when it is malformed.
// i must be below s.size(): the first byte is read without a check.
size_t validAt(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    // Tests the bound before reading, so a sequence cut off by the end of s gives 0.
    auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    unsigned char c = b(0);
    if (c < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms, so they fall through to 0, as do stray
    // continuation bytes.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
        if (c == 0xF4 && b(1) >= 0x90) return 0; // past U+10FFFF
        return 4;
    }
    return 0;
}

// Does not check cp: a surrogate becomes three bytes that validAt refuses.
void append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

struct Range {
    uint32_t first, last;
};

// Written out rather than taken from wcwidth(), which answers only under a
// UTF-8 locale and so would miscount where the player's locale is C.
constexpr Range zeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};
constexpr Range wide[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0},
    {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
    {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
    {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
    {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
    {0x2E80, 0x3029}, {0x3030, 0x303E}, {0x3041, 0x3096}, {0x309B, 0x33FF}, {0x3400, 0x4DBF},
    {0x4E00, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t N>
bool within(const Range (&ranges)[N], uint32_t cp) {
    // Finds the first range that starts after cp; only the one before it can hold cp, which needs
    // the tables sorted and free of overlaps. 0x0301 lands on 0x0300 to 0x036F, a hit; 0x0370
    // lands there too but exceeds its last.
    auto at = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                               [](uint32_t c, const Range& r) { return c < r.first; });
    return at != std::begin(ranges) && cp <= std::prev(at)->last;
}

// The code point of the valid sequence of n bytes at s[i].
uint32_t decodeAt(std::string_view s, size_t i, size_t n) {
    // Masks for the lead byte's payload bits, indexed by n. E2 80 A6 gives 0x02, then 0x80, then
    // 0x2026.
    static constexpr unsigned char lead[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = static_cast<unsigned char>(s[i]) & lead[n];
    for (size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// The columns of the character at s[i] and its length in bytes.
std::pair<size_t, size_t> characterAt(std::string_view s, size_t i) {
    size_t n = validAt(s, i);
    // A length of 0 would keep the callers' loops from advancing.
    if (n == 0)
        return {1, 1};
    return {size_t(columnsOf(decodeAt(s, i, n))), n};
}

} // namespace

int columnsOf(uint32_t cp) {
    if (within(zeroWidth, cp))
        return 0;
    return within(wide, cp) ? 2 : 1;
}

size_t columns(std::string_view s) {
    size_t total = 0;
    for (size_t i = 0; i < s.size();) {
        auto [cols, len] = characterAt(s, i);
        total += cols;
        i += len;
    }
    return total;
}

std::string fitColumns(std::string_view s, size_t width) {
    if (columns(s) <= width)
        return std::string(s);
    if (width == 0)
        return {};
    const size_t room = width - 1;  // one column for the "…"
    size_t used = 0, i = 0;
    while (i < s.size()) {
        auto [cols, len] = characterAt(s, i);
        // Characters are taken whole, so the result may fall short of width: three two-column
        // characters at width 4 leave room 3, and one plus the "…" fills 3. A zero-width mark
        // after the last fitting character still passes and stays with it.
        if (used + cols > room)
            break;
        used += cols;
        i += len;
    }
    return std::string(s.substr(0, i)) + "\xE2\x80\xA6";
}

std::string sanitize(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = validAt(s, i);
        // Each bad byte is replaced on its own: E2 80 at the end gives two replacements.
        if (n == 0) {
            out += replacement;
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace velmo::utf8
