// Characters beyond the fixed texts: the atlas starts with what those need
// and grows, between frames, to every character a shown text brings. Noto
// Sans draws each one it has, in any script; only what it lacks falls back.
#include "harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

using namespace velmo;
using namespace velmo::testing;

namespace {

// "Sửa lỗi™ ₿ café 漢": Vietnamese letters, a letterlike symbol, a currency
// sign, "e" with a combining acute accent, and a CJK character Noto Sans lacks.
const std::string mixed = "S\xE1\xBB\xAD" "a l\xE1\xBB\x97i\xE2\x84\xA2 \xE2\x82\xBF cafe\xCC\x81 \xE6\xBC\xA2";
const char32_t fromNoto[] = {U'\u1EED', U'\u1ED7', U'\u2122', U'\u20BF', U'\u0301'};
const char32_t cjk = U'\u6F22';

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
        EXPECT_EQ(font->FindGlyphNoFallback(ImWchar(cjk)), nullptr);
        EXPECT_EQ(font->FindGlyph(ImWchar(cjk)), font->FallbackGlyph);
        // What the page shows is all the atlas grew by: the header's size got nothing new.
        EXPECT_EQ(h.theme.font(TextSize::S24)->FindGlyphNoFallback(ImWchar(U'\u2122')), nullptr);
    }
}
