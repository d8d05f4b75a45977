#include "line_breaks.h"

#include <linebreak.h>
#include <type_traits>

namespace velmo {

namespace {

static_assert(std::is_same_v<utf32_t, uint32_t>);

// Debian 12 has libunibreak 1.1 (LINEBREAK_VERSION in linebreak.h), Debian 13
// has 6.1 (UNIBREAK_VERSION in unibreakbase.h, which linebreak.h includes).
// Both declare init_linebreak(): 1.1 needs it before the first use, later
// versions build the same lookup index with it, so it is called once on both.
// The one difference in what set_linebreaks_* writes, the mark after the
// last character (MUSTBREAK in 1.1, INDETERMINATE in 6.1), is never read.
void initOnce() {
    static const bool done = (init_linebreak(), true);
    (void)done;
}

// Hangul (syllables and jamo, in all their blocks): UAX #14 breaks between
// syllables by default; as Korean is written with spaces, it is tailored to
// the class of Latin letters, so lines break only where words end.
bool isHangul(uint32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xFFA0 && c <= 0xFFDC);
}

} // namespace

std::vector<bool> lineStarts(std::vector<uint32_t> chars) {
    std::vector<bool> out(chars.size(), false);
    if (chars.empty())
        return out;
    initOnce();
    for (uint32_t& c : chars) {
        if (isHangul(c))
            c = 'a';
        else if (c > 0x10FFFF)
            c = 0xFFFD;  // (the library reads its end-of-text mark, 0xFFFFFFFF, as the end)
    }
    std::vector<char> brks(chars.size(), LINEBREAK_NOBREAK);
    // No language: the text is whatever the player's folders and the add-on's
    // commits hold, not necessarily the window's language.
    set_linebreaks_utf32(chars.data(), chars.size(), nullptr, brks.data());
    for (size_t i = 1; i < chars.size(); ++i)
        out[i] = brks[i - 1] == LINEBREAK_ALLOWBREAK || brks[i - 1] == LINEBREAK_MUSTBREAK;
    return out;
}

} // namespace velmo
