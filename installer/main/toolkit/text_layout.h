// Lines of a label: broken where the Unicode line-breaking rules allow
// (line_breaks.h), a path kept whole where it fits a line and otherwise split
// after a "/", and anything wider than the line split where it must, so that
// nothing is cut off. Measuring, drawing and hit-testing a label all use the
// same lines.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Layouts kept from frame to frame: the page's texts rarely change, and their
// line breaks (the Unicode rules) cost more than the rest of a frame's text.
// A layout is reused only for the same text, width, size and font, the font's
// advances for the text's characters included (an atlas grown in place
// changes them); anything else is laid out anew. Bounded: what two rounds of
// `capacity` new layouts did not ask for again is dropped.
class TextLayoutCache {
public:
    static constexpr size_t capacity = 1024;
    static constexpr size_t longestText = 4096;  // bytes; longer texts are laid out every time

    // The same lines as layoutText; valid until the next call.
    const TextLayout& layout(const ImFont* font, float px, std::string_view s, float maxWidth);
    // How many layouts were made rather than reused.
    size_t laidOut() const { return laidOut_; }
    // How many asks were answered from within the frame, unchecked.
    size_t seenInFrame() const { return seenInFrame_; }

    // While one lives, the fonts stay as they are (the atlas grows only
    // between frames), so a text asked for again is answered without working
    // out its advances anew: a frame measures each label several times over.
    class Frame {
    public:
        explicit Frame(TextLayoutCache& cache) : cache_(cache) { cache_.inFrame_ = true; }
        ~Frame() {
            cache_.inFrame_ = false;
            cache_.frame_.clear();
        }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

    private:
        TextLayoutCache& cache_;
    };
    // How many layouts are kept.
    size_t size() const { return recent_.size() + older_.size(); }

    struct Entry {
        const ImFont* font = nullptr;
        float px = 0, width = 0;
        std::string text;
        std::vector<float> advances;
        TextLayout layout;
    };

private:
    // Entries by address: an entry moved from the older round to the recent
    // one stays where the frame's answers point.
    std::unordered_map<size_t, std::unique_ptr<Entry>> recent_, older_;
    TextLayout uncached_;
    size_t laidOut_ = 0, seenInFrame_ = 0;
    bool inFrame_ = false;
    std::unordered_map<size_t, const Entry*> frame_;  // by the text's address, size, font, size and width

    const Entry* answeredInFrame(size_t key, const ImFont* font, float px, std::string_view s, float maxWidth) const;
};

// This thread's cache (the page is laid out on one thread; tests may use others).
TextLayoutCache& textLayouts();

} // namespace velmo
