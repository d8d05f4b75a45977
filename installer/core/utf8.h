#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::utf8 {

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does not
// start one (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t validAt(std::string_view s, size_t i);
// Appends the UTF-8 form of code point cp.
void append(std::string& out, uint32_t cp);
// s with each byte that is not part of a valid sequence replaced by U+FFFD.
std::string sanitize(std::string_view s);

// The columns a terminal gives code point cp: 2 for the East Asian wide and
// full-width characters (Chinese, Japanese, Korean, most emoji), 0 for
// combining marks and other zero-width characters, 1 for the rest.
int columnsOf(uint32_t cp);
// The columns s takes on a terminal (a byte of no valid sequence takes one).
size_t columns(std::string_view s);
// s cut to at most width columns, between characters, ending in "…" where cut.
std::string fitColumns(std::string_view s, size_t width);

inline constexpr std::string_view replacement = "\xEF\xBF\xBD";

} // namespace velmo::utf8
