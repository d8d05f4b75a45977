// The colour table, the fonts and the look of the window.
#pragma once

#include "result.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace velmo {

class FontFallback;

struct Color {
    uint8_t r, g, b, a = 255;
    bool operator==(const Color&) const = default;
    uint32_t packed() const;  // ImGui's ABGR form
};

namespace colors {
inline constexpr Color bg{0x11, 0x11, 0x11};
inline constexpr Color panelBg{0x1B, 0x1B, 0x1B};
inline constexpr Color raised{0x2C, 0x2C, 0x2C};
inline constexpr Color fg{0xDD, 0xDD, 0xDD};
inline constexpr Color muted{0x8F, 0x8F, 0x8F};
inline constexpr Color accent{0xEB, 0xC0, 0x2E};
inline constexpr Color okColor{0x9C, 0xCC, 0x9C};
inline constexpr Color errColor{0xEE, 0x77, 0x77};
inline constexpr Color onAccent{0x15, 0x15, 0x15};
inline constexpr Color selection{accent.r, accent.g, accent.b, 96};  // selected text's background
} // namespace colors

// Text sizes in sp that the window uses (the theme's default of 15 sp is
// never drawn: every text names its size).
enum class TextSize { S13, S14, S24 };
float spOf(TextSize s);

// Characters per text size, each list sorted. The atlas holds glyphs only for
// the characters the page has shown, so it stays small whatever the texts.
class Glyphs {
public:
    // What the fixed texts need: printable ASCII, "·", "•" and "…" in the
    // two body sizes. In the title's size, whose glyphs cost the most to draw
    // into the atlas, only the characters of `titles`, and "?" and "…",
    // which ImGui draws in place of others.
    static Glyphs basic(std::string_view titles = {});
    bool has(TextSize s, char32_t c) const;
    void add(TextSize s, char32_t c);
    void add(const Glyphs& more);
    bool empty() const;
    const std::vector<char32_t>& of(TextSize s) const { return chars_[static_cast<int>(s)]; }

private:
    std::vector<char32_t> chars_[3];
    std::bitset<0x80> ascii_[3];  // the same for ASCII, looked up for every character drawn
};

struct Theme {
    float scale = 1;  // device pixels per dp and per sp
    ImFont* fonts[3] = {};
    Glyphs glyphs;    // what the atlas was built for, found in a face or not
    std::shared_ptr<FontFallback> fallback;  // the desktop's faces for what Noto Sans lacks

    ImFont* font(TextSize s) const { return fonts[static_cast<int>(s)]; }
    float px(float dp) const;  // whole device pixels
    float textPx(TextSize s) const { return px(spOf(s)); }
    // Adds to `missing` the characters of a UTF-8 text the atlas was not built for.
    void lacking(TextSize s, std::string_view text, Glyphs& missing) const;
};

// The desktop's faces for the characters of a UTF-8 text that Noto Sans
// lacks, looked up on a thread of its own while the window opens: for a
// Chinese page, fontconfig's set-up, its sort and reading the face take
// several milliseconds. The process's fallback is that thread's alone until
// wait() (or the destructor) has joined it; nothing starts where Noto Sans
// draws every character. Without a fallback the process's own is used.
class FallbackLookAhead {
public:
    explicit FallbackLookAhead(std::string_view text, std::shared_ptr<FontFallback> fallback = nullptr);
    void wait();

private:
    std::jthread thread_;
};

// Loads Noto Sans (then, for what it lacks, the desktop's faces that the
// fallback finds and the toolkit's own face) into the current ImGui context's
// atlas at the given scale, for the given characters. Without a fallback the
// process's own is used. Fails when the built-in font cannot be parsed.
Result<Theme> buildTheme(float scale, const Glyphs& glyphs = Glyphs::basic(),
                         std::shared_ptr<FontFallback> fallback = nullptr);
// Rebuilds the atlas between frames with the missing characters added; the
// font texture must be uploaded again.
Error extendTheme(Theme& th, const Glyphs& missing);
// Sets ImGui's style colours from the colour table.
void applyStyle(const Theme& th);

} // namespace velmo
