#include "text_layout.h"

#include "line_breaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <imgui.h>
#include <imgui_internal.h>

namespace velmo {

namespace {

struct Glyph {
    size_t at, len;  // bytes
    unsigned c;
    float advance;
};

// The characters of s with the advances ImGui draws them with, into out.
void glyphsInto(const ImFont* font, float px, std::string_view s, std::vector<Glyph>& out) {
    const float scale = px / font->FontSize;
    out.clear();
    out.reserve(s.size());
    const char* b = s.data();
    const char* e = b + s.size();
    for (const char* p = b; p < e;) {
        unsigned c = static_cast<unsigned char>(*p);
        int len = 1;
        if (c >= 0x80)
            len = std::max(1, ImTextCharFromUtf8(&c, p, e));
        float adv = 0;
        if (c != '\r' && c != '\n')
            adv = (static_cast<int>(c) < font->IndexAdvanceX.Size ? font->IndexAdvanceX[static_cast<int>(c)]
                                                                   : font->FallbackAdvanceX) * scale;
        out.push_back({static_cast<size_t>(p - b), static_cast<size_t>(len), c, adv});
        p += len;
    }
}

std::vector<Glyph> glyphsOf(const ImFont* font, float px, std::string_view s) {
    std::vector<Glyph> out;
    glyphsInto(font, px, s, out);
    return out;
}

bool isSpace(unsigned c) { return c == ' ' || c == '\t'; }

// Greedy breaking of one paragraph (no "\n" inside), glyphs [from, to).
// Lines break where the Unicode rules allow (line_breaks.h), except inside a
// path (a run without spaces that holds a "/"), which moves to the next line
// whole. A piece wider than the line is cut after its last "/" that fits, else
// at its last break opportunity that fits, else after as many characters as
// fit, so nothing is cut off. Every step moves forward: linear in the text.
class Breaker {
public:
    Breaker(const std::vector<Glyph>& g, size_t textEnd, float maxWidth, std::vector<TextLine>& out)
        : g_(g), textEnd_(textEnd), max_(maxWidth), out_(out) {}

    void paragraph(size_t from, size_t to) {
        from_ = from;
        allowed_ = breaksOf(from, to);
        std::vector<bool> pieceStarts = allowed_;
        keepPathsWhole(pieceStarts, from, to);
        start_ = end_ = from;
        width_ = 0;
        bool hasWord = false;
        float spaces = 0;  // after the line's last piece
        for (size_t i = from; i < to;) {
            // The next piece: [i, j) and the spaces after it, [j, k).
            size_t k = i + 1;
            while (k < to && !pieceStarts[k - from])
                ++k;
            size_t j = k;
            while (j > i && isSpace(g_[j - 1].c))
                --j;
            if (j == i) {  // spaces alone: at the paragraph's start, or a tab after spaces
                spaces += advance(i, k);
                i = k;
                continue;
            }
            const float word = advance(i, j);
            if (hasWord && width_ + spaces + word > max_) {
                emit();  // the spaces at the break go
                start_ = end_ = i;
                width_ = 0;
            } else {
                width_ += spaces;  // leading spaces of the paragraph stay
                end_ = i;
            }
            if (width_ + word <= max_) {
                width_ += word;
                end_ = j;
            } else {
                split(i, j);
            }
            hasWord = true;
            spaces = advance(j, k);
            i = k;
        }
        width_ += spaces;  // spaces at the paragraph's end stay on its last line
        end_ = to;
        emit();
    }

private:
    // A "/" that begins a word counts as a letter here: the rules keep "/"
    // with the word before it even across spaces, right for "1 / 2" but not
    // for "open /home".
    std::vector<bool> breaksOf(size_t from, size_t to) const {
        std::vector<uint32_t> chars;
        chars.reserve(to - from);
        for (size_t i = from; i < to; ++i)
            chars.push_back(g_[i].c == '/' && i > from && isSpace(g_[i - 1].c) ? 'a' : g_[i].c);
        return lineStarts(std::move(chars));
    }

    // No break inside a path, so that it goes to the next line whole where it fits one.
    void keepPathsWhole(std::vector<bool>& starts, size_t from, size_t to) const {
        for (size_t i = from; i < to;) {
            size_t e = i;
            bool path = false;
            for (; e < to && !isSpace(g_[e].c); ++e)
                path = path || g_[e].c == '/';
            if (path)
                for (size_t t = i + 1; t < e; ++t)
                    starts[t - from] = false;
            i = std::max(e, i + 1);
        }
    }

    // A piece [p, k) too wide for the rest of the line: full lines of it,
    // the last part staying on the current line.
    void split(size_t p, size_t k) {
        for (;;) {
            float w = width_;
            size_t q = p;
            while (q < k && w + g_[q].advance <= max_)
                w += g_[q++].advance;
            if (q == k) {
                width_ = w;
                end_ = k;
                return;
            }
            size_t cut = cutIn(p, q);
            if (cut == p && end_ == start_)
                cut = p + 1;  // not even one character fits: take one anyway
            width_ += advance(p, cut);
            end_ = cut;
            if (cut == k)
                return;
            emit();
            start_ = end_ = p = cut;
            width_ = 0;
        }
    }

    // Where the glyphs [p, q), which fit, are cut: after the last "/", else at
    // the last break opportunity, else after all of them.
    size_t cutIn(size_t p, size_t q) const {
        for (size_t t = q; t > p; --t)
            if (g_[t - 1].c == '/')
                return t;
        for (size_t t = q; t > p; --t)
            if (allowed_[t - from_])
                return t;
        return q;
    }

    float advance(size_t b, size_t e) const {
        float w = 0;
        for (size_t i = b; i < e; ++i)
            w += g_[i].advance;
        return w;
    }

    void emit() {
        size_t b = start_ < g_.size() ? g_[start_].at : textEnd_;
        size_t e = end_ < g_.size() ? g_[end_].at : textEnd_;
        out_.push_back({b, e, width_});
    }

    const std::vector<Glyph>& g_;
    size_t textEnd_;
    float max_;
    std::vector<TextLine>& out_;
    size_t from_ = 0;
    std::vector<bool> allowed_;  // where a line may start, paths included
    size_t start_ = 0, end_ = 0;
    float width_ = 0;
};

} // namespace

float TextLayout::width() const {
    float w = 0;
    for (const TextLine& l : lines)
        w = std::max(w, l.width);
    return w;
}

namespace {

TextLayout layoutGlyphs(const std::vector<Glyph>& g, size_t textEnd, float px, float maxWidth) {
    TextLayout out;
    out.lineHeight = px;
    Breaker br(g, textEnd, std::max(1.f, maxWidth), out.lines);
    size_t from = 0;
    for (size_t i = 0; i <= g.size(); ++i) {
        if (i < g.size() && g[i].c != '\n')
            continue;
        br.paragraph(from, i);
        from = i + 1;
    }
    return out;
}

size_t mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

size_t bitsOf(float f) {
    uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The same text asked for at the same size and width, in the same face.
bool sameAsk(const TextLayoutCache::Entry& e, const ImFont* font, float px, std::string_view s, float width) {
    return e.font == font && bitsOf(e.px) == bitsOf(px) && bitsOf(e.width) == bitsOf(width) && e.text == s;
}

// And with the same advances: the face has not grown since.
bool same(const TextLayoutCache::Entry& e, const ImFont* font, float px, std::string_view s, float width,
          const std::vector<float>& advances) {
    return sameAsk(e, font, px, s, width) && e.advances == advances;
}

} // namespace

TextLayout layoutText(const ImFont* font, float px, std::string_view s, float maxWidth) {
    return layoutGlyphs(glyphsOf(font, px, s), s.size(), px, maxWidth);
}

const TextLayoutCache::Entry* TextLayoutCache::answeredInFrame(size_t key, const ImFont* font, float px,
                                                               std::string_view s, float maxWidth) const {
    if (!inFrame_)
        return nullptr;
    auto it = frame_.find(key);
    if (it == frame_.end())
        return nullptr;
    const Entry& e = *it->second;  // a colliding text may have taken its place since: compared
    return sameAsk(e, font, px, s, maxWidth) ? &e : nullptr;
}

const TextLayout& TextLayoutCache::layout(const ImFont* font, float px, std::string_view s, float maxWidth) {
    const size_t frameKey = mix(mix(mix(mix(std::hash<const void*>{}(s.data()), s.size()), std::hash<const void*>{}(font)),
                                    bitsOf(px)),
                                bitsOf(maxWidth));
    if (const Entry* e = answeredInFrame(frameKey, font, px, s, maxWidth)) {
        ++seenInFrame_;
        return e->layout;
    }
    // Kept between calls: a frame asks for every label's layout, nearly always one it has.
    thread_local std::vector<Glyph> g;
    thread_local std::vector<float> advances;
    glyphsInto(font, px, s, g);
    if (s.size() > longestText) {
        ++laidOut_;
        uncached_ = layoutGlyphs(g, s.size(), px, maxWidth);
        return uncached_;
    }
    advances.clear();
    for (const Glyph& x : g)
        advances.push_back(x.advance);
    size_t h = std::hash<std::string_view>{}(s);
    h = mix(h, std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(advances.data()),
                                                                advances.size() * sizeof(float))));
    h = mix(mix(mix(h, std::hash<const void*>{}(font)), bitsOf(px)), bitsOf(maxWidth));
    const Entry* found = nullptr;
    if (auto it = recent_.find(h); it != recent_.end() && same(*it->second, font, px, s, maxWidth, advances)) {
        found = it->second.get();
    } else if (auto old = older_.find(h); old != older_.end() && same(*old->second, font, px, s, maxWidth, advances)) {
        std::unique_ptr<Entry> kept = std::move(old->second);
        older_.erase(old);
        found = (recent_[h] = std::move(kept)).get();
    } else {
        ++laidOut_;
        if (recent_.size() >= capacity) {
            older_ = std::exchange(recent_, {});
            frame_.clear();  // what it pointed to in the dropped round is gone
        }
        std::unique_ptr<Entry>& e = recent_[h];  // a colliding entry of another text is replaced
        if (!e)
            e = std::make_unique<Entry>();
        *e = {font, px, maxWidth, std::string(s), advances, layoutGlyphs(g, s.size(), px, maxWidth)};
        found = e.get();
    }
    if (inFrame_)
        frame_[frameKey] = found;
    return found->layout;
}

TextLayoutCache& textLayouts() {
    thread_local TextLayoutCache cache;
    return cache;
}

size_t TextLayout::offsetAt(const ImFont* font, float px, std::string_view s, float x, float y) const {
    if (y < 0)
        return 0;
    size_t n = static_cast<size_t>(std::floor(y / lineHeight));
    if (n >= lines.size())
        return s.size();
    const TextLine& line = lines[n];
    float at = 0;
    for (const Glyph& g : glyphsOf(font, px, s.substr(line.begin, line.end - line.begin))) {
        if (x < at + g.advance / 2)
            return line.begin + g.at;
        at += g.advance;
    }
    return line.end;
}

float TextLayout::xOf(const ImFont* font, float px, std::string_view s, const TextLine& line, size_t offset) const {
    offset = std::clamp(offset, line.begin, line.end);
    float x = 0;
    for (const Glyph& g : glyphsOf(font, px, s.substr(line.begin, offset - line.begin)))
        x += g.advance;
    return x;
}

} // namespace velmo
