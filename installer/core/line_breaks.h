// Where a line may break, by the Unicode line-breaking rules (UAX #14):
// Chinese and Japanese between characters but never before closing
// punctuation such as "。" and "、", Latin between words and after hyphens,
// Korean between words (its syllables are kept together, as Korean is set
// with spaces). Paths and the widths of lines are the text layout's business.
#pragma once

#include <cstdint>
#include <vector>

namespace velmo {

// For each code point of one paragraph (no "\n" inside), whether a line may
// start there. The first is always false. Characters that end a line by
// themselves (carriage return, line separator) only allow a break: the text
// layout ends lines at "\n" alone. Linear in the length.
std::vector<bool> lineStarts(std::vector<uint32_t> chars);

} // namespace velmo
