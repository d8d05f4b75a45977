// Lines of a label: broken where the Unicode line-breaking rules allow
// (line_breaks.h), a path kept whole where it fits a line and otherwise split
// after a "/", and anything wider than the line split where it must, so that
// nothing is cut off. Measuring, drawing and hit-testing a label all use the
// same lines.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct ImFont;

namespace velmo {

struct TextLine {
    size_t begin = 0, end = 0;  // bytes of the text, without the spaces at a break
    float width = 0;            // pixels
};

struct TextLayout {
    std::vector<TextLine> lines;  // at least one
    float lineHeight = 0;
    float width() const;
    float height() const { return lineHeight * static_cast<float>(lines.size()); }
    // The byte offset nearest to a point given relative to the text's top left.
    size_t offsetAt(const ImFont* font, float px, std::string_view s, float x, float y) const;
    // The horizontal position of a byte offset within one line.
    float xOf(const ImFont* font, float px, std::string_view s, const TextLine& line, size_t offset) const;
};

// Lays s out at px pixels within maxWidth; "\n" always ends a line.
TextLayout layoutText(const ImFont* font, float px, std::string_view s, float maxWidth);

} // namespace velmo
