#include "text_layout.h"

#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <imgui_internal.h>

namespace velmo {

namespace {

struct Glyph {
    size_t at, len;  // bytes
    unsigned c;
    float advance;
};

// The characters of s with the advances ImGui draws them with.
std::vector<Glyph> glyphsOf(const ImFont* font, float px, std::string_view s) {
    const float scale = px / font->FontSize;
    std::vector<Glyph> out;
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
    return out;
}

bool isSpace(unsigned c) { return c == ' ' || c == '\t'; }

// Greedy breaking of one paragraph (no "\n" inside), glyphs [from, to).
class Breaker {
public:
    Breaker(const std::vector<Glyph>& g, size_t textEnd, float maxWidth, std::vector<TextLine>& out)
        : g_(g), textEnd_(textEnd), max_(maxWidth), out_(out) {}

    void paragraph(size_t from, size_t to) {
        start_ = end_ = from;
        width_ = 0;
        bool hasWord = false;
        for (size_t i = from; i < to;) {
            size_t j = i, k;
            float spaces = 0, word = 0;
            while (j < to && isSpace(g_[j].c))
                spaces += g_[j++].advance;
            for (k = j; k < to && !isSpace(g_[k].c); ++k)
                word += g_[k].advance;
            if (hasWord && k > j && width_ + spaces + word > max_) {
                emit();  // break between words: the spaces go
                start_ = end_ = j;
                width_ = 0;
            } else {
                width_ += spaces;  // leading spaces of the paragraph stay
                end_ = j;
            }
            if (width_ + word <= max_) {
                width_ += word;
                end_ = k;
            } else {
                splitWord(j, k);
            }
            hasWord = hasWord || k > j;
            i = k;
        }
        emit();
    }

private:
    // A word wider than the line: full lines of it, each ending after its
    // last "/" where there is one, the rest staying on the current line.
    void splitWord(size_t j, size_t k) {
        size_t p = j;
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
            size_t cut = q;
            for (size_t t = q; t > p; --t)
                if (g_[t - 1].c == '/') {
                    cut = t;
                    break;
                }
            if (cut == p && end_ == start_)
                cut = p + 1;  // not even one character fits: take one anyway
            for (size_t t = p; t < cut; ++t)
                width_ += g_[t].advance;
            end_ = cut;
            if (cut == k)
                return;
            emit();
            start_ = end_ = p = cut;
            width_ = 0;
        }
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

TextLayout layoutText(const ImFont* font, float px, std::string_view s, float maxWidth) {
    TextLayout out;
    out.lineHeight = px;
    std::vector<Glyph> g = glyphsOf(font, px, s);
    Breaker br(g, s.size(), std::max(1.f, maxWidth), out.lines);
    size_t from = 0;
    for (size_t i = 0; i <= g.size(); ++i) {
        if (i < g.size() && g[i].c != '\n')
            continue;
        br.paragraph(from, i);
        from = i + 1;
    }
    return out;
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
