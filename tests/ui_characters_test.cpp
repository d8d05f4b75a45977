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
#include <thread>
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

namespace {

// A font file with its table directory read, to be made malformed in one way.
class FontFixture {
public:
    FontFixture(std::string bytes, int index) : f(std::move(bytes)) {
        face_ = f.compare(0, 4, "ttcf") == 0 ? u32(12 + 4 * size_t(index)) : 0;
        for (size_t i = 0, n = u16(face_ + 4); i < n; ++i) {
            const size_t rec = face_ + 12 + 16 * i;
            tables_[f.substr(rec, 4)] = {rec, u32(rec + 8), u32(rec + 12)};
        }
    }
    std::string f;

    uint32_t u16(size_t at) const { return (uint32_t(uint8_t(f[at])) << 8) | uint8_t(f[at + 1]); }
    uint32_t u32(size_t at) const { return (u16(at) << 16) | u16(at + 2); }
    void set16(size_t at, uint32_t v) {
        f[at] = char(v >> 8);
        f[at + 1] = char(v);
    }
    void set32(size_t at, uint32_t v) {
        set16(at, v >> 16);
        set16(at + 2, v & 0xFFFF);
    }
    size_t at(const std::string& tag) const { return table(tag).at; }
    size_t record(const std::string& tag) const { return table(tag).record; }
    bool longLoca() const { return u16(at("head") + 50) == 1; }
    size_t locaEntry(uint32_t g) const { return at("loca") + (longLoca() ? 4 : 2) * size_t(g); }
    size_t glyphAt(uint32_t g) const { return at("glyf") + (longLoca() ? u32(locaEntry(g)) : 2 * u16(locaEntry(g))); }
    size_t glyphSize(uint32_t g) const { return glyphAt(g + 1) - glyphAt(g); }
    // The encoding record stb_truetype takes: the last one for Unicode.
    size_t unicodeRecord() const {
        size_t chosen = 0;
        for (size_t i = 0, cmap = at("cmap"), n = u16(cmap + 2); i < n; ++i) {
            const size_t rec = cmap + 4 + 8 * i;
            if (u16(rec) == 0 || (u16(rec) == 3 && (u16(rec + 2) == 1 || u16(rec + 2) == 10)))
                chosen = rec;
        }
        return chosen;
    }
    // Maps c alone, to glyph g, with a character map subtable of format 6.
    void mapTo(char32_t c, uint32_t g) {
        const size_t sub = at("cmap") + u32(unicodeRecord() + 4);
        const uint32_t fields[] = {6, 12, 0, uint32_t(c), 1, g};
        for (size_t i = 0; i < std::size(fields); ++i)
            set16(sub + 2 * i, fields[i]);
    }
    // A simple glyph of some size, to be made into what a case needs.
    uint32_t roomyGlyph() const {
        for (uint32_t g = 1, n = u16(at("maxp") + 4); g + 1 < n; ++g)
            if (glyphSize(g) >= 64 && int16_t(u16(glyphAt(g))) > 0)
                return g;
        return 0;
    }

private:
    struct Table {
        size_t record, at, len;
    };
    const Table& table(const std::string& tag) const {
        static const Table none{0, 0, 0};
        auto t = tables_.find(tag);
        EXPECT_NE(t, tables_.end()) << "the fixture's font has no " << tag;
        return t == tables_.end() ? none : t->second;
    }
    size_t face_ = 0;
    std::map<std::string, Table> tables_;
};

} // namespace

// Malformed copies of a real CJK font, each pointing stb_truetype outside
// what it reads or into a form it stops on: refused for the next candidate,
// and the window's atlas, asked for the character, shows the built-in '?'.
TEST(Characters, MalformedFontFilesAreRefusedBeforeTheAtlasReadsThem) {
    const std::vector<FaceRef> system = systemFacesFor(cjk);
    ASSERT_FALSE(system.empty()) << hex(cjk) << ": " << installFont;
    const FaceRef real = system[0];
    const FontFixture base(readFile(real.file), real.index);
    ASSERT_TRUE(base.f.compare(0, 4, "ttcf") == 0 || base.f.compare(0, 4, std::string("\0\1\0\0", 4)) == 0)
        << real.file << ": the fixtures need a TrueType font";
    const uint32_t g = base.roomyGlyph();
    ASSERT_NE(g, 0u) << real.file << " has no simple glyph of 64 bytes";
    struct Case {
        const char* what;
        std::function<void(FontFixture&)> change;
    };
    const Case cases[] = {
        {"the character map's encoding record points outside the file",
         [](FontFixture& x) {
             for (size_t i = 0, cmap = x.at("cmap"), n = x.u16(cmap + 2); i < n; ++i)
                 x.set32(cmap + 4 + 8 * i + 4, 0x7FFFFF00);
         }},
        {"the character map's subtable reaches past the file",
         [](FontFixture& x) {
             const size_t sub = x.at("cmap") + x.u32(x.unicodeRecord() + 4);
             x.set16(sub, 12);
             x.set32(sub + 12, 0x0FFFFFFF);  // groups
         }},
        {"a character map subtable of a format stb stops on",
         [](FontFixture& x) { x.set16(x.at("cmap") + x.u32(x.unicodeRecord() + 4), 2); }},
        {"loca entries past glyf",
         [&](FontFixture& x) {
             x.mapTo(cjk, g);
             const bool wide = x.longLoca();
             for (uint32_t i = g; i <= g + 1; ++i)
                 wide ? x.set32(x.locaEntry(i), 0x7FFF0000 + i) : x.set16(x.locaEntry(i), 0xFFF0 + i);
         }},
        {"a glyph's loca entries out of order",
         [&](FontFixture& x) {
             x.mapTo(cjk, g);
             x.longLoca() ? x.set32(x.locaEntry(g + 1), x.u32(x.locaEntry(g)) - 4)
                          : x.set16(x.locaEntry(g + 1), x.u16(x.locaEntry(g)) - 2);
         }},
        {"more glyphs than loca holds",
         [&](FontFixture& x) {
             x.mapTo(cjk, 0xFFFE);
             x.set16(x.at("maxp") + 4, 0xFFFF);
         }},
        {"horizontal metrics past hmtx",
         [&](FontFixture& x) {
             x.mapTo(cjk, g);
             x.set16(x.at("hhea") + 34, 0xFFFF);
             x.set32(x.record("hmtx") + 12, 4);
         }},
        {"no horizontal metrics at all", [&](FontFixture& x) { x.set16(x.at("hhea") + 34, 0); }},
        {"a font of no height",
         [&](FontFixture& x) {
             x.set16(x.at("hhea") + 4, 0);
             x.set16(x.at("hhea") + 6, 0);
         }},
        {"a short head table", [&](FontFixture& x) { x.set32(x.record("head") + 12, 50); }},
        {"a glyph whose points run past its end",
         [&](FontFixture& x) {
             x.mapTo(cjk, g);
             x.set16(x.glyphAt(g) + 10 + 2 * (x.u16(x.glyphAt(g)) - 1), 0xFFF0);  // its last contour's end
         }},
        {"a glyph's contours out of order",
         [&](FontFixture& x) {
             x.mapTo(cjk, g);
             x.set16(x.glyphAt(g), 2);
             x.set16(x.glyphAt(g) + 10, 5);
             x.set16(x.glyphAt(g) + 12, 1);
         }},
        {"a glyph box far beyond the font's size",
         [&](FontFixture& x) {
             x.mapTo(cjk, g);
             x.set16(x.glyphAt(g) + 2, 0x8000);
             x.set16(x.glyphAt(g) + 6, 0x7FFF);
         }},
        {"a composite glyph that holds itself",
         [&](FontFixture& x) {
             x.mapTo(cjk, g);
             const size_t at = x.glyphAt(g);
             x.set16(at, 0xFFFF);       // a composite
             x.set16(at + 10, 2);       // its offsets as x and y bytes, no more components
             x.set16(at + 12, g);       // itself
             x.set16(at + 14, 0);
         }},
        {"a composite glyph's component placed by point matching",
         [&](FontFixture& x) {
             x.mapTo(cjk, g);
             const size_t at = x.glyphAt(g);
             x.set16(at, 0xFFFF);
             x.set16(at + 10, 0);
             x.set16(at + 12, 1);
             x.set16(at + 14, 0);
         }},
    };
    TempDir tmp;
    const FaceRef fine{tmp / "fine.font", real.index};
    writeFile(fine.file, base.f);
    {
        SCOPED_TRACE("the unchanged copy, and it mapped to the fixtures' glyph");
        FontFixture mapped = base;
        mapped.mapTo(cjk, g);
        writeFile(tmp / "mapped.font", mapped.f);
        ASSERT_TRUE(faceDraws(base.f, real.index, cjk));
        ASSERT_TRUE(faceDraws(mapped.f, real.index, cjk)) << "the fixtures would be refused for their mapping";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontFixture bad = base;
        c.change(bad);
        const FaceRef face{tmp / "bad.font", real.index};
        writeFile(face.file, bad.f);
        EXPECT_FALSE(faceDraws(bad.f, real.index, cjk));
        FontFallback first([&](char32_t) { return std::vector<FaceRef>{face, fine}; });
        const FallbackFace* f = first.faceFor(cjk);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->ref, fine) << "the malformed face was taken";
        CountedHarness ch([&](char32_t) { return std::vector<FaceRef>{face}; });
        const Drawn* d = ch.show(subject("\xE6\xBC\xA2"), "\xE6\xBC\xA2");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(ch.fontOf(*d)->FindGlyphNoFallback(ImWchar(cjk)), nullptr);
    }
}

// Every glyph of the fonts the tests install is taken: the checks refuse
// only what stb would misread.
TEST(Characters, EveryCharacterOfRealFontsPassesTheChecks) {
    const std::string noto(reinterpret_cast<const char*>(resources::notoSans()), resources::notoSansSize());
    int drawn = 0;
    for (char32_t c = 0x21; c < 0x30000; ++c)
        if (notoSansDraws(c)) {
            ++drawn;
            EXPECT_TRUE(faceDraws(noto, 0, c)) << hex(c);
        }
    EXPECT_GT(drawn, 2500) << "Noto Sans";
    const std::vector<FaceRef> system = systemFacesFor(cjk);
    ASSERT_FALSE(system.empty()) << hex(cjk) << ": " << installFont;
    const std::string bytes = readFile(system[0].file);
    int unified = 0;  // of the 20,992 CJK unified ideographs, the common ones every CJK font has
    for (char32_t c = 0x4E00; c <= 0x9FFF; ++c)
        unified += faceDraws(bytes, system[0].index, c);
    EXPECT_GT(unified, 20000) << system[0].file;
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

// The faces for what Noto Sans lacks of the first page's texts are looked up
// on a thread of their own while the window opens; once joined, the fallback
// answers from what that thread found. A text Noto Sans draws whole starts
// no thread. (Under ThreadSanitizer this also checks the hand-over.)
TEST(Characters, FacesAreLookedUpAheadOnAThreadOfTheirOwn) {
    struct Case {
        std::string text;
        std::vector<char32_t> asked;
    };
    const Case cases[] = {
        {mixed, {cjk, inNoFont}},
        {"S\xE1\xBB\xAD" "a l\xE1\xBB\x97i caf\xC3\xA9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char32_t> asked;
        std::vector<std::thread::id> askedOn;
        auto fallback = std::make_shared<FontFallback>([&](char32_t ch) {
            asked.push_back(ch);
            askedOn.push_back(std::this_thread::get_id());
            return std::vector<FaceRef>{};
        });
        FallbackLookAhead ahead(c.text, fallback);
        ahead.wait();
        EXPECT_EQ(asked, c.asked);
        for (std::thread::id on : askedOn)
            EXPECT_NE(on, std::this_thread::get_id());
        for (char32_t ch : c.asked)
            EXPECT_EQ(fallback->faceFor(ch), nullptr);
        EXPECT_EQ(asked.size(), c.asked.size()) << "asked again after the look-ahead";
    }
}

// What the atlas lacks for a text: exactly its characters that the set for
// that size does not hold, ASCII or not; control characters never; an invalid
// byte as U+FFFD, as ImGui draws it.
TEST(Glyphs, LackingIsWhatTheSetDoesNotHold) {
    Theme th;
    th.glyphs.add(TextSize::S14, U'a');
    th.glyphs.add(TextSize::S14, U'\u00E9');
    struct Case {
        const char* text;
        TextSize size;
        std::vector<char32_t> missing;
    };
    const Case cases[] = {
        {"aaa", TextSize::S14, {}},
        {"ab\n\ta", TextSize::S14, {U'b'}},
        {"a\xC3\xA9\xE2\x82\xAC", TextSize::S14, {U'\u20AC'}},
        {"a\xC3\xA9", TextSize::S13, {U'a', U'\u00E9'}},
        {"~\x7F", TextSize::S14, {U'~', U'\x7F'}},
        {"a\xFF", TextSize::S14, {U'\uFFFD'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Glyphs missing;
        th.lacking(c.size, c.text, missing);
        EXPECT_EQ(missing.of(c.size), c.missing);
    }
}
