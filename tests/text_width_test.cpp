// Text on a terminal: the columns a text takes and where it is cut to fit.
#include "utf8.h"

#include <gtest/gtest.h>

using namespace velmo;

// The expected width follows neither bytes nor code points. The second text has nine bytes but six
// characters of one column each, so 6; "cafe" with U+0301 has five code points and takes 4. Each
// of the two invalid bytes counts as one column.
TEST(TerminalColumns, WideCharactersTakeTwoAndMarksNone) {
    struct Case {
        const char* what;
        std::string text;
        size_t columns;
    };
    const Case cases[] = {
        {"ASCII", "Downloading", 11},
        {"the ellipsis and the middle dot", "a\xE2\x80\xA6 \xC2\xB7 b", 6},
        {"Chinese", "\xE4\xB8\x8B\xE8\xBD\xBD", 4},                     // 下载
        {"Korean", "\xEB\x8B\xA4\xEC\x9A\xB4", 4},                     // 다운
        {"Japanese kana", "\xE3\x82\xAB\xE3\x83\x8A", 4},             // カナ
        {"full-width digits", "\xEF\xBC\x91\xEF\xBC\x92", 4},         // １２
        {"a combining accent", "cafe\xCC\x81", 4},
        {"Cyrillic", "\xD0\x97\xD0\xB0\xD0\xB3", 3},                  // Заг
        {"an emoji", "\xF0\x9F\x98\x80", 2},
        {"a CJK character beyond the first plane", "\xF0\xA0\x80\x80", 2},
        {"bytes of no character", "\xFF\xC3", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8::columns(c.text), c.columns) << c.what;
}

// The ellipsis takes one column of the width itself: "Downloading" in 6 keeps five letters, in 1
// keeps none, and in 0 has no room even for the ellipsis. A text that fits exactly stays whole.
TEST(TerminalColumns, AFittedTextIsCutBetweenCharactersAndEndsInAnEllipsis) {
    struct Case {
        std::string text;
        size_t width;
        std::string fitted;
    };
    const std::string ellipsis = "\xE2\x80\xA6";
    const Case cases[] = {
        {"Downloading", 11, "Downloading"},
        {"Downloading", 6, "Downl" + ellipsis},
        {"Downloading", 1, ellipsis},
        {"Downloading", 0, ""},
        // 正在下载: a wide character that would reach past the width is left out whole.
        {"\xE6\xAD\xA3\xE5\x9C\xA8\xE4\xB8\x8B\xE8\xBD\xBD", 6, "\xE6\xAD\xA3\xE5\x9C\xA8" + ellipsis},
        {"\xE6\xAD\xA3\xE5\x9C\xA8\xE4\xB8\x8B\xE8\xBD\xBD", 4, "\xE6\xAD\xA3" + ellipsis},
        {"\xE6\xAD\xA3\xE5\x9C\xA8\xE4\xB8\x8B\xE8\xBD\xBD", 8, "\xE6\xAD\xA3\xE5\x9C\xA8\xE4\xB8\x8B\xE8\xBD\xBD"},
        // A multi-byte character is never split.
        {"\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB0", 4, "\xD0\x97\xD0\xB0\xD0\xB3" + ellipsis},
    };
    for (const Case& c : cases) {
        const std::string fitted = utf8::fitColumns(c.text, c.width);
        EXPECT_EQ(fitted, c.fitted) << c.text << " in " << c.width;
        // A cut before a wide character can leave a column unused, so the bound is "at most": in 6
        // columns, two wide characters and the ellipsis take 5, as a third would make it 7.
        EXPECT_LE(utf8::columns(fitted), c.width) << c.text;
    }
}
