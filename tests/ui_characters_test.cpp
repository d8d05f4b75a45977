// Characters beyond the fixed texts: the atlas starts with what those need
// and grows, between frames, to every character a shown text brings. Noto
// Sans draws each one it has, in any script; what it lacks comes from the
// desktop's fonts, and only what none has is a '?'.
#include "envguard.h"
#include "font.h"
#include "font_fallback.h"
#include "harness.h"
#include "tempdir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <map>
#include <unistd.h>

using namespace velmo;
using namespace velmo::testing;

namespace {

// "Sửa lỗi™ ₿ café 漢 ": Vietnamese letters, a letterlike symbol, a currency
// sign, "e" with a combining acute accent, a CJK character Noto Sans lacks
// (a system font has it) and a private-use character no font has.
const std::string mixed = "S\xE1\xBB\xAD" "a l\xE1\xBB\x97i\xE2\x84\xA2 \xE2\x82\xBF cafe\xCC\x81 \xE6\xBC\xA2 \xEE\x80\x80";
const char32_t fromNoto[] = {U'\u1EED', U'\u1ED7', U'\u2122', U'\u20BF', U'\u0301'};
const char32_t cjk = U'\u6F22';
const char32_t inNoFont = U'\uE000';
const char* const installFont = "no system font has it: tools/setup.sh installs fonts-wqy-microhei";

std::shared_ptr<const Release> releaseWith(const std::string& subject) {
    auto r = std::make_shared<Release>();
    r->Changes.push_back({"abcdef0123456789", "2025-06-01T10:00:00Z", subject});
    r->Commit = r->Changes[0].Commit;
    r->Date = r->Changes[0].Date;
    r->File = "VelmoUI-2025-06-01-abcdef0.zip";
    return r;
}

TextSize sizeOf(float sp) { return sp == 13 ? TextSize::S13 : sp == 24 ? TextSize::S24 : TextSize::S14; }

struct Shown {
    const char* where;
    std::function<void(UI&)> state;
    std::string text;
};

} // namespace

TEST(Characters, NotoSansDrawsEveryCharacterItHasTheFallbackTheRest) {
    const std::string path = "/games/" + mixed + "/AddOns";
    const Shown cases[] = {
        {"commit subject", [](UI& u) { u.cfg.AddOns = "/g/AddOns"; u.release = releaseWith(mixed); }, mixed},
        {"remembered folder", [&](UI& u) { u.cfg.AddOns = path; }, displayPath(path)},
        {"resolved folder", [&](UI& u) { u.editing = true; u.resolved = path; },
         "Velmo UI goes into " + displayPath(path)},
    };
    for (const Shown& c : cases) {
        SCOPED_TRACE(c.where);
        Harness h;
        auto ui = h.bareUI();
        for (TextSize s : {TextSize::S13, TextSize::S14})
            for (char32_t ch : fromNoto)
                ASSERT_EQ(h.theme.font(s)->FindGlyphNoFallback(ImWchar(ch)), nullptr) << "the first atlas is not lean";
        c.state(*ui);
        h.frame();
        const Drawn* d = h.find(c.text);
        ASSERT_NE(d, nullptr);
        ImFont* font = h.theme.font(sizeOf(d->sizeSp));
        for (char32_t ch : fromNoto) {
            const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(ch));
            ASSERT_NE(g, nullptr) << "U+" << std::hex << uint32_t(ch) << " is not in the atlas";
            EXPECT_TRUE(g->Visible);  // ink of its own, not an empty box
        }
        EXPECT_NE(font->FindGlyphNoFallback(ImWchar(cjk)), nullptr) << installFont;
        EXPECT_EQ(font->FindGlyphNoFallback(ImWchar(inNoFont)), nullptr);
        EXPECT_EQ(font->FindGlyph(ImWchar(inNoFont)), font->FallbackGlyph);
        // What the page shows is all the atlas grew by: the header's size got nothing new.
        EXPECT_EQ(h.theme.font(TextSize::S24)->FindGlyphNoFallback(ImWchar(U'\u2122')), nullptr);
    }
}

namespace {

std::u32string codepoints(std::string_view utf8) {
    std::u32string out;
    for (const char* p = utf8.data(); p < utf8.data() + utf8.size();) {
        unsigned int c = 0;
        p += std::max(ImTextCharFromUtf8(&c, p, utf8.data() + utf8.size()), 1);
        out += char32_t(c);
    }
    return out;
}

std::string hex(char32_t c) {
    char b[16];
    std::snprintf(b, sizeof b, "U+%04X", unsigned(c));
    return b;
}

// A harness whose theme asks the desktop's fonts through a counter.
struct CountedHarness {
    std::map<char32_t, int> asked;
    Harness h;
    std::unique_ptr<UI> ui;

    explicit CountedHarness(FontFallback::Finder find = systemFacesFor) {
        auto counted = [this, find](char32_t c) {
            ++asked[c];
            return find(c);
        };
        h.theme = buildTheme(1, Glyphs::basic(), std::make_shared<FontFallback>(counted)).value();
        ui = h.bareUI();
    }
    const Drawn* show(const std::function<void(UI&)>& state, const std::string& text) {
        ui = h.bareUI();
        state(*ui);
        h.settle();
        return h.find(text);
    }
    ImFont* fontOf(const Drawn& d) { return h.theme.font(sizeOf(d.sizeSp)); }
};

std::function<void(UI&)> subject(const std::string& s) {
    return [s](UI& u) {
        u.cfg.AddOns = "/g/AddOns";
        u.release = releaseWith(s);
    };
}

} // namespace

// Chinese, Japanese and Korean in folders and commit subjects come from the
// system's fonts; the desktop is asked once per character, and never about
// one Noto Sans draws.
TEST(Characters, CjkFoldersAndSubjectsAreDrawnFromTheSystemsFonts) {
    EnvGuard env;
    env.set("HOME", "/home/player");  // the folder below is shown whole
    const std::string home = "/home/\xE6\x9D\x8E\xE6\x98\x8E/Games/World of Warcraft/_classic_beta_/Interface/AddOns";
    struct Case {
        const char* what;
        std::function<void(UI&)> state;
        std::string text;
        std::string lacks;  // what Noto Sans lacks, written out: the desktop is asked about these alone
    };
    const Case cases[] = {
        {"a CJK home folder", [&](UI& u) { u.cfg.AddOns = home; }, home, "\xE6\x9D\x8E\xE6\x98\x8E"},
        // "修复任务追踪器的显示错误（第二版）"
        {"a Chinese subject", subject("\xE4\xBF\xAE\xE5\xA4\x8D\xE4\xBB\xBB\xE5\x8A\xA1\xE8\xBF\xBD\xE8\xB8\xAA\xE5\x99\xA8\xE7\x9A\x84"
                                      "\xE6\x98\xBE\xE7\xA4\xBA\xE9\x94\x99\xE8\xAF\xAF\xEF\xBC\x88\xE7\xAC\xAC\xE4\xBA\x8C\xE7\x89\x88\xEF\xBC\x89"),
         "\xE4\xBF\xAE\xE5\xA4\x8D\xE4\xBB\xBB\xE5\x8A\xA1\xE8\xBF\xBD\xE8\xB8\xAA\xE5\x99\xA8\xE7\x9A\x84"
         "\xE6\x98\xBE\xE7\xA4\xBA\xE9\x94\x99\xE8\xAF\xAF\xEF\xBC\x88\xE7\xAC\xAC\xE4\xBA\x8C\xE7\x89\x88\xEF\xBC\x89",
         "\xE4\xBF\xAE\xE5\xA4\x8D\xE4\xBB\xBB\xE5\x8A\xA1\xE8\xBF\xBD\xE8\xB8\xAA\xE5\x99\xA8\xE7\x9A\x84\xE6\x98\xBE\xE7\xA4\xBA\xE9\x94\x99\xE8\xAF\xAF\xEF\xBC\x88\xE7\xAC\xAC\xE4\xBA\x8C\xE7\x89\x88\xEF\xBC\x89"},
        // "퀘스트 추적기 표시 오류 수정"
        {"a Korean subject", subject("\xED\x80\x98\xEC\x8A\xA4\xED\x8A\xB8 \xEC\xB6\x94\xEC\xA0\x81\xEA\xB8\xB0 \xED\x91\x9C\xEC\x8B\x9C "
                                     "\xEC\x98\xA4\xEB\xA5\x98 \xEC\x88\x98\xEC\xA0\x95"),
         "\xED\x80\x98\xEC\x8A\xA4\xED\x8A\xB8 \xEC\xB6\x94\xEC\xA0\x81\xEA\xB8\xB0 \xED\x91\x9C\xEC\x8B\x9C "
         "\xEC\x98\xA4\xEB\xA5\x98 \xEC\x88\x98\xEC\xA0\x95",
         "\xED\x80\x98\xEC\x8A\xA4\xED\x8A\xB8\xEC\xB6\x94\xEC\xA0\x81\xEA\xB8\xB0\xED\x91\x9C\xEC\x8B\x9C\xEC\x98\xA4\xEB\xA5\x98\xEC\x88\x98\xEC\xA0\x95"},
        // "クエスト追跡の表示を修正しました。"
        {"a Japanese subject", subject("\xE3\x82\xAF\xE3\x82\xA8\xE3\x82\xB9\xE3\x83\x88\xE8\xBF\xBD\xE8\xB7\xA1\xE3\x81\xAE"
                                       "\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x82\x92\xE4\xBF\xAE\xE6\xAD\xA3\xE3\x81\x97\xE3\x81\xBE"
                                       "\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"),
         "\xE3\x82\xAF\xE3\x82\xA8\xE3\x82\xB9\xE3\x83\x88\xE8\xBF\xBD\xE8\xB7\xA1\xE3\x81\xAE"
         "\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x82\x92\xE4\xBF\xAE\xE6\xAD\xA3\xE3\x81\x97\xE3\x81\xBE"
         "\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82",
         "\xE3\x82\xAF\xE3\x82\xA8\xE3\x82\xB9\xE3\x83\x88\xE8\xBF\xBD\xE8\xB7\xA1\xE3\x81\xAE\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x82\x92\xE4\xBF\xAE\xE6\xAD\xA3\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x9F\xE3\x80\x82"},
        // "Исправлено отображение — café™": all in Noto Sans, nothing asked.
        {"a Russian subject", subject("\xD0\x98\xD1\x81\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xBE "
                                      "\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "
                                      "\xE2\x80\x94 caf\xC3\xA9\xE2\x84\xA2"),
         "\xD0\x98\xD1\x81\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xBE "
         "\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "
         "\xE2\x80\x94 caf\xC3\xA9\xE2\x84\xA2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountedHarness ch;
        const Drawn* d = ch.show(c.state, c.text);
        ASSERT_NE(d, nullptr);
        ImFont* font = ch.fontOf(*d);
        std::map<char32_t, int> lacking;
        for (char32_t cp : codepoints(c.lacks))
            lacking[cp] = 1;
        for (char32_t cp : codepoints(c.text)) {
            const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(cp));
            ASSERT_NE(g, nullptr) << hex(cp) << " is drawn as '?': " << installFont;
            EXPECT_TRUE(g->Visible || cp == U' ') << hex(cp) << " has no ink";
        }
        EXPECT_EQ(ch.asked, lacking);
        // Later frames and atlas rebuilds (for a new character) ask nothing again.
        ASSERT_NE(ch.show(subject("\xE6\xBC\xA2"), "\xE6\xBC\xA2"), nullptr);
        ASSERT_NE(ch.show(c.state, c.text), nullptr);
        lacking[cjk] = 1;
        EXPECT_EQ(ch.asked, lacking);
    }
}

// A character no font has ends in the built-in '?', and the desktop's fonts
// are asked about it once, however often it is shown and the atlas rebuilt.
TEST(Characters, ACharacterNoFontHasIsAQuestionMarkAskedOnce) {
    ASSERT_TRUE(systemFacesFor(inNoFont).empty()) << "a system font has " << hex(inNoFont) << ": pick another";
    CountedHarness ch;
    const std::string text = "Private \xEE\x80\x80 use";
    const Drawn* d = ch.show(subject(text), text);
    ASSERT_NE(d, nullptr);
    ImFont* font = ch.fontOf(*d);
    EXPECT_EQ(font->FindGlyphNoFallback(ImWchar(inNoFont)), nullptr);
    EXPECT_EQ(font->FindGlyph(ImWchar(inNoFont)), font->FallbackGlyph);
    EXPECT_EQ(font->FallbackChar, ImWchar('?'));
    ASSERT_NE(ch.show(subject("\xE6\xBC\xA2"), "\xE6\xBC\xA2"), nullptr);  // a rebuild for another character
    ASSERT_NE(ch.show(subject(text), text), nullptr);
    EXPECT_EQ(ch.asked[inNoFont], 1);
    EXPECT_EQ(ch.asked[cjk], 1);
}

namespace {

// The built-in Noto Sans with one change, for faces that must be refused.
std::string notoWith(const std::function<void(std::string&, size_t cmapAt)>& change) {
    std::string f(reinterpret_cast<const char*>(resources::notoSans()), resources::notoSansSize());
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(f[at])) << 24) | (uint32_t(uint8_t(f[at + 1])) << 16) | (uint32_t(uint8_t(f[at + 2])) << 8) |
               uint8_t(f[at + 3]);
    };
    const size_t tables = (uint8_t(f[4]) << 8) | uint8_t(f[5]);
    for (size_t i = 0; i < tables; ++i)
        if (f.compare(12 + 16 * i, 4, "cmap") == 0)
            change(f, be32(12 + 16 * i + 8));
    return f;
}

} // namespace

// A font file is outside input: whatever a system font file holds, the
// window draws on. A file that cannot serve costs its characters their
// glyphs (the next candidate, or the built-in '?'), never the window.
TEST(Characters, UnusableFontFilesAreSkipped) {
    const std::vector<FaceRef> system = systemFacesFor(cjk);
    ASSERT_FALSE(system.empty()) << hex(cjk) << ": " << installFont;
    const std::string good = readFile(system[0].file);
    TempDir tmp;
    writeFile(tmp / "good.font", good);
    writeFile(tmp / "noto.ttf", std::string(reinterpret_cast<const char*>(resources::notoSans()), resources::notoSansSize()));
    makeDir(tmp / "a-folder.ttf");
    writeFile(tmp / "empty.ttf", "");
    writeFile(tmp / "text.ttf", "<html>not a font</html>");
    writeFile(tmp / "huge.ttf", good.substr(0, 4096));
    ASSERT_EQ(::truncate((tmp / "huge.ttf").c_str(), off_t(maxFontFileSize) + 1), 0);
    writeFile(tmp / "truncated.ttc", good.substr(0, 4096));
    writeFile(tmp / "offset-past-the-end.ttc", std::string("ttcf\0\1\0\0\0\0\0\1\x7F\xFF\xFF\xF0", 16));
    writeFile(tmp / "table-past-the-end.ttf", notoWith([](std::string& f, size_t) { f[12 + 8] = '\x7F'; }));
    writeFile(tmp / "cmap-records-past-the-table.ttf", notoWith([](std::string& f, size_t cmap) {
                  f[cmap + 2] = '\xFF';
                  f[cmap + 3] = '\xFF';
              }));
    struct Case {
        const char* what;
        FaceRef face;
        char32_t c;
        bool draws;
    };
    const Case cases[] = {
        {"the system's own face", {tmp / "good.font", system[0].index}, cjk, true},
        {"intact Noto Sans", {tmp / "noto.ttf", 0}, U'A', true},
        {"a file that vanished", {tmp / "gone.ttf", 0}, cjk, false},
        {"a folder", {tmp / "a-folder.ttf", 0}, cjk, false},
        {"an empty file", {tmp / "empty.ttf", 0}, cjk, false},
        {"no font at all", {tmp / "text.ttf", 0}, cjk, false},
        {"a file beyond the size bound", {tmp / "huge.ttf", 0}, cjk, false},
        {"a face beyond the collection", {tmp / "good.font", 40}, cjk, false},
        {"a negative face number", {tmp / "good.font", -1}, cjk, false},
        {"a truncated file", {tmp / "truncated.ttc", 0}, cjk, false},
        {"a face offset past the end", {tmp / "offset-past-the-end.ttc", 0}, cjk, false},
        {"a table past the end", {tmp / "table-past-the-end.ttf", 0}, U'A', false},
        {"character map records past their table", {tmp / "cmap-records-past-the-table.ttf", 0}, U'A', false},
    };
    const FaceRef fine{tmp / "good.font", system[0].index};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontFallback alone([&](char32_t) { return std::vector<FaceRef>{c.face}; });
        const FallbackFace* f = alone.faceFor(c.c);
        EXPECT_EQ(f != nullptr, c.draws);
        if (c.c != cjk)
            continue;
        // Before a good face, the good one draws.
        FontFallback first([&](char32_t) { return std::vector<FaceRef>{c.face, fine}; });
        f = first.faceFor(c.c);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->ref, c.draws ? c.face : fine);
        // Alone, in the window's atlas: the built-in '?'.
        CountedHarness ch([&](char32_t) { return std::vector<FaceRef>{c.face}; });
        const Drawn* d = ch.show(subject("\xE6\xBC\xA2"), "\xE6\xBC\xA2");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(ch.fontOf(*d)->FindGlyphNoFallback(ImWchar(cjk)) != nullptr, c.draws);
    }
}

// Each font file is read once: a second character from a file that has
// gone since is still drawn, from the bytes read for the first.
TEST(Characters, EachFontFileIsReadOnce) {
    const std::vector<FaceRef> system = systemFacesFor(cjk);
    ASSERT_FALSE(system.empty()) << hex(cjk) << ": " << installFont;
    TempDir tmp;
    writeFile(tmp / "cjk.font", readFile(system[0].file));
    FontFallback fallback([&](char32_t) { return std::vector<FaceRef>{{tmp / "cjk.font", system[0].index}}; });
    const FallbackFace* first = fallback.faceFor(cjk);
    ASSERT_NE(first, nullptr);
    std::filesystem::remove(tmp / "cjk.font");
    EXPECT_EQ(fallback.faceFor(U'\u674E'), first);  // 李
}
