// Where lines break, in every script the window shows, and that hostile text
// (invalid UTF-8, words wider than the line) is laid out whole. A font whose
// advances are given makes widths count in columns: one for each character,
// two for the wide ones of Chinese, Japanese and Korean, as a terminal does.
#include "text_layout.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using namespace velmo;

namespace {

bool isWide(unsigned c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// Advances in columns at a size of 1 pixel.
struct ColumnFont {
    ImFont font;
    ColumnFont() {
        font.FontSize = 1;
        font.FallbackAdvanceX = 1;
        font.IndexAdvanceX.resize(0x10000);
        for (int c = 0; c < font.IndexAdvanceX.Size; ++c)
            font.IndexAdvanceX[c] = isWide(static_cast<unsigned>(c)) ? 2.f : 1.f;
    }
};

const ImFont* columns() {
    static ColumnFont f;
    return &f.font;
}

std::vector<std::string> linesOf(const std::string& s, float width) {
    TextLayout t = layoutText(columns(), 1, s, width);
    std::vector<std::string> out;
    for (const TextLine& l : t.lines)
        out.push_back(s.substr(l.begin, l.end - l.begin));
    return out;
}

// Where ImGui starts each character of s as it draws it (invalid bytes included).
std::set<size_t> characterStarts(const std::string& s) {
    std::set<size_t> out;
    const char* e = s.data() + s.size();
    for (const char* p = s.data(); p < e;) {
        out.insert(static_cast<size_t>(p - s.data()));
        unsigned c = static_cast<unsigned char>(*p);
        p += c < 0x80 ? 1 : std::max(1, ImTextCharFromUtf8(&c, p, e));
    }
    out.insert(s.size());
    return out;
}

// The lines of any text at any width: in order, each starting and ending
// between characters, together holding every character but the spaces and
// line breaks at which they break, and each as wide as the line allows
// unless a single character is wider.
void expectWhole(const std::string& s, float width) {
    SCOPED_TRACE(::testing::PrintToString(s) + " at " + std::to_string(width));
    TextLayout t = layoutText(columns(), 1, s, width);
    ASSERT_FALSE(t.lines.empty());
    const std::set<size_t> starts = characterStarts(s);
    size_t at = 0;
    for (const TextLine& l : t.lines) {
        ASSERT_LE(at, l.begin);
        ASSERT_LE(l.begin, l.end);
        for (size_t i = at; i < l.begin; ++i)
            EXPECT_TRUE(s[i] == ' ' || s[i] == '\t' || s[i] == '\n') << "lost byte " << i;
        EXPECT_TRUE(starts.count(l.begin) && starts.count(l.end)) << "split inside a character at " << l.begin
                                                                   << " or " << l.end;
        const float drawn = columns()->CalcTextSizeA(1, 1e9f, 0, s.data() + l.begin, s.data() + l.end).x;
        EXPECT_FLOAT_EQ(l.width, drawn);
        const std::string line = s.substr(l.begin, l.end - l.begin);
        if (l.width > std::max(1.f, width) && line.find_first_of(" \t") == std::string::npos) {
            EXPECT_EQ(characterStarts(line).size(), 2u) << "too wide";  // (spaces a paragraph keeps may overhang)
        }
        at = l.end;
    }
    EXPECT_EQ(at, s.size());
}

} // namespace

TEST(LineBreaking, EachScriptBreaksWhereItsReadersExpect) {
    struct Case {
        const char* name;
        std::string text;
        float width;  // columns
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // Chinese and Japanese: between characters, closing punctuation kept with what it closes.
        {"Chinese between characters", "已安装。请重新启动游戏。", 10, {"已安装。请", "重新启动游", "戏。"}},
        {"Chinese: a full stop goes down with its character", "已安装。请重新启动游戏。", 6,
         {"已安", "装。请", "重新启", "动游", "戏。"}},
        {"Chinese: an enumeration comma too", "下载、解压、安装", 4, {"下", "载、", "解", "压、", "安装"}},
        {"Japanese: brackets hold on to their text", "「はい」を押してください。", 6,
         {"「は", "い」を", "押して", "くださ", "い。"}},
        {"Japanese mixed with a Latin name", "Velmo UIをインストールしました。", 16,
         {"Velmo UIをインス", "トールしました。"}},
        // Korean: between words; a word wider than the line between its syllables.
        {"Korean between words", "업데이트를 확인할 수 없습니다.", 16, {"업데이트를", "확인할 수", "없습니다."}},
        {"Korean keeps a Latin name and its particle together", "VelmoUI를 설치했습니다", 12,
         {"VelmoUI를", "설치했습니다"}},
        {"Korean: a word wider than the line", "설치하지못했습니다", 8, {"설치하지", "못했습니", "다"}},
        // German: long compounds are split where they must be; a hyphen is a place to break.
        {"German: a compound wider than the line", "Der Ordner Donaudampfschifffahrtsgesellschaft ist schreibgeschützt",
         20, {"Der Ordner", "Donaudampfschifffahr", "tsgesellschaft ist", "schreibgeschützt"}},
        {"German: after a hyphen", "Der AddOns-Ordner ist schreibgeschützt", 16,
         {"Der AddOns-", "Ordner ist", "schreibgeschützt"}},
        {"German: umlauts at a forced split", "Überprüfungsschlüsseländerungsfehler", 12,
         {"Überprüfungs", "schlüsseländ", "erungsfehler"}},
        // English: between words; a command with a slash stays whole.
        {"English between words", "Restart the game, or type /reload if it's running.", 20,
         {"Restart the game, or", "type /reload if it's", "running."}},
        {"English: /reload is not split after its slash", "Restart the game, or type /reload if it's running.", 10,
         {"Restart", "the game,", "or type", "/reload if", "it's", "running."}},
        {"English: a path in parentheses keeps its parenthesis", "Pick a folder ( /home/ann/Games ) first", 20,
         {"Pick a folder", "( /home/ann/Games )", "first"}},
        {"English: a host name is one word", "Can't reach gitlab.example.com: timed out", 20,
         {"Can't reach", "gitlab.example.com:", "timed out"}},
        // Paths: whole where they fit a line, else after their last "/" that fits, in any script.
        {"a path after its last slash that fits", "Velmo UI goes into ~/Games/my.wow.install/_classic_beta_/Interface/AddOns",
         40, {"Velmo UI goes into", "~/Games/my.wow.install/_classic_beta_/", "Interface/AddOns"}},
        {"a path in Chinese text with Chinese folders", "游戏在 /home/李明/游戏/魔兽世界/_classic_beta_ 里", 24,
         {"游戏在", "/home/李明/游戏/", "魔兽世界/_classic_beta_", "里"}},
        {"a path that fits moves whole", "文件夹 /home/李明/AddOns 不存在", 18,
         {"文件夹", "/home/李明/AddOns", "不存在"}},
        {"a folder name wider than the line: at its hyphens", "/home/ann/my-very-long-folder-name", 12,
         {"/home/ann/", "my-very-", "long-folder-", "name"}},
        // Line breaks in the text, and lines narrower than a character.
        {"line breaks stay", "安装完成。\n重新启动", 100, {"安装完成。", "重新启动"}},
        {"narrower than one character: one per line", "中文", 1, {"中", "文"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOf(c.text, c.width), c.lines);
        expectWhole(c.text, c.width);
    }
}

TEST(LineBreaking, NoLineStartsWithClosingPunctuationOrEndsWithAnOpeningOne) {
    const std::string texts[] = {
        "已安装。请重新启动游戏、然后再试一次！「设置」里的文件夹（AddOns）不存在？好、好。",
        "フォルダー「AddOns」が見つかりません。ゲームのフォルダー（_classic_beta_）を選んでください、お願いします！",
    };
    const std::string closing[] = {"。", "、", "」", "）", "！", "？"}, opening[] = {"「", "（"};
    for (const std::string& text : texts) {
        // From the widest unbreakable piece, "（_classic_beta_）", up.
        for (float width = 18; width <= 60; ++width) {
            SCOPED_TRACE(width);
            const std::vector<std::string> lines = linesOf(text, width);
            ASSERT_GE(lines.size(), 2u);
            for (const std::string& line : lines) {
                for (const std::string& p : closing)
                    EXPECT_NE(line.rfind(p, 0), 0u) << line;
                for (const std::string& p : opening)
                    EXPECT_FALSE(line.size() >= p.size() && line.compare(line.size() - p.size(), p.size(), p) == 0)
                        << line;
            }
            expectWhole(text, width);
        }
    }
}

TEST(LineBreaking, HostileTextIsLaidOutWhole) {
    const std::string texts[] = {
        std::string("\x80\x80\x80"),                          // continuation bytes alone
        std::string("\xE4\xB8"),                              // a character cut short at the end
        std::string("\xE4\xB8 \xE4\xB8\xAD\xE6"),             // ... and in the middle
        std::string("\xC0\xAF\xC1\xBF"),                      // over-long forms
        std::string("\xED\xA0\x80\xED\xBF\xBF"),              // surrogates
        std::string("\xF5\xFF\xFE\xF8\x88\x80\x80\x80"),      // bytes UTF-8 never has
        std::string("a\0b\0\xE4\0", 6),                       // NUL bytes
        std::string("\xF0\x9F\x98\x80\xF0\xA0\x80\x8B"),      // beyond the basic plane
        std::string("/\xFF/\xE4/\xB8\xAD/\xC3/"),             // a path of broken names
        std::string("\r\r\n\t\t \n\n  \xE3\x80\x82\xE3\x80\x82"),  // controls, spaces, line starts with "。"
        std::string(200, '/') + std::string(200, 'x'),        // slashes, then a word wider than any line
    };
    for (const std::string& s : texts)
        for (float width : {0.f, 0.5f, 1.f, 2.f, 3.f, 7.f, 1000.f})
            expectWhole(s, width);

    // Random texts from the bytes that matter to breaking.
    const std::string pieces[] = {" ", "/", "\n", "\t", "a", "-", "\xE3\x80\x82", "\xE5\xAE\x89", "\xEC\x97\x85",
                                  "\xE3", "\x80", "\xFF", "\xC3", "\xA4", "\xF0\x9F", "(", ")", "."};
    std::mt19937 random(24);
    for (int n = 0; n < 2000; ++n) {
        std::string s;
        const size_t len = random() % 40;
        for (size_t i = 0; i < len; ++i)
            s += pieces[random() % std::size(pieces)];
        expectWhole(s, static_cast<float>(random() % 12));
        if (::testing::Test::HasFailure())
            return;
    }
}

namespace {

std::vector<std::string> linesOf(const TextLayout& t, const std::string& s) {
    std::vector<std::string> out;
    for (const TextLine& l : t.lines)
        out.push_back(s.substr(l.begin, l.end - l.begin) + "|" + std::to_string(l.width));
    return out;
}

// Advances in columns, wider by half for the letters a to z: a second face.
struct WideLatinFont : ColumnFont {
    WideLatinFont() {
        for (int c = 'a'; c <= 'z'; ++c)
            font.IndexAdvanceX[c] = 1.5f;
    }
};

} // namespace

// The kept layouts are the fresh ones, whatever the text, width, size or
// face; the same text at the same width, size and face is not laid out again,
// and a change of any of the four (an atlas grown in place included) is.
TEST(LayoutCache, GivesTheLinesOfAFreshLayoutAndLaysOutAnewWhenAnythingChanged) {
    const std::string texts[] = {
        "Check for updates",
        "Der Ordner „AddOns“ wurde nicht gefunden. Wähle den Spielordner oder füge seinen Pfad ein.",
        "Папка AddOns не найдена: выберите папку игры или вставьте её путь.",
        "找不到 AddOns 文件夹。请选择游戏文件夹，或粘贴它的路径。",
        "找不到 AddOns 資料夾。請選擇遊戲資料夾，或貼上它的路徑。",
        "AddOns 폴더를 찾을 수 없습니다. 게임 폴더를 고르거나 경로를 붙여 넣으세요.",
        "/home/player/Games/World of Warcraft/_classic_beta_/Interface/AddOns",
        "two\nparagraphs\n\nand an empty one",
        "",
    };
    const float widths[] = {1, 6, 13, 40, 1000};
    static WideLatinFont wide;
    const ImFont* faces[] = {columns(), &wide.font};
    TextLayoutCache cache;
    size_t made = 0;
    // Twice over the whole table: every layout made the first time, none the second.
    for (int round = 0; round < 2; ++round)
        for (const std::string& s : texts)
            for (float w : widths)
                for (float px : {1.f, 2.f})
                    for (const ImFont* face : faces) {
                        SCOPED_TRACE(s + " at " + std::to_string(w) + ", " + std::to_string(px) + " px, face " +
                                     std::to_string(face == columns() ? 0 : 1) + ", round " + std::to_string(round));
                        const TextLayout fresh = layoutText(face, px, s, w);
                        const TextLayout& kept = cache.layout(face, px, s, w);
                        EXPECT_EQ(linesOf(kept, s), linesOf(fresh, s));
                        EXPECT_EQ(kept.lineHeight, fresh.lineHeight);
                        made += round == 0;
                        EXPECT_EQ(cache.laidOut(), made) << (round == 0 ? "reused a layout of something else"
                                                                        : "laid out again though nothing changed");
                    }

    // A text changed in place (the caller's buffer), and an atlas grown in place: laid out anew.
    std::string s = "Change number 100: tidy the unit frames";
    const size_t before = cache.laidOut();
    cache.layout(columns(), 1, s, 20);
    s[7] = 'X';
    EXPECT_EQ(linesOf(cache.layout(columns(), 1, s, 20), s), linesOf(layoutText(columns(), 1, s, 20), s));
    ColumnFont growing;
    cache.layout(&growing.font, 1, s, 20);
    growing.font.IndexAdvanceX['X'] = 9;
    EXPECT_EQ(linesOf(cache.layout(&growing.font, 1, s, 20), s), linesOf(layoutText(&growing.font, 1, s, 20), s));
    EXPECT_EQ(cache.laidOut(), before + 4);
}

// Within a frame a text asked for again is answered without its advances
// worked out anew, with the same lines; a text changed in place in the frame
// (an editor's buffer), another width or face, and a round of new texts that
// drops the older layouts all still give fresh lines.
TEST(LayoutCache, AnswersWithinAFrameAreTheFreshLines) {
    TextLayoutCache cache;
    static WideLatinFont wide;
    std::string s = "Der Ordner „AddOns“ wurde nicht gefunden. Wähle den Spielordner.";
    {
        TextLayoutCache::Frame frame(cache);
        for (int ask = 0; ask < 3; ++ask)
            EXPECT_EQ(linesOf(cache.layout(columns(), 1, s, 20), s), linesOf(layoutText(columns(), 1, s, 20), s));
        EXPECT_EQ(cache.seenInFrame(), 2u);
        s[4] = 'X';
        EXPECT_EQ(linesOf(cache.layout(columns(), 1, s, 20), s), linesOf(layoutText(columns(), 1, s, 20), s));
        EXPECT_EQ(linesOf(cache.layout(columns(), 1, s, 31), s), linesOf(layoutText(columns(), 1, s, 31), s));
        EXPECT_EQ(linesOf(cache.layout(&wide.font, 1, s, 20), s), linesOf(layoutText(&wide.font, 1, s, 20), s));
        EXPECT_EQ(cache.seenInFrame(), 2u) << "answered a changed text, width or face from the frame";
        for (size_t i = 0; i < 2 * TextLayoutCache::capacity + 1; ++i)
            cache.layout(columns(), 1, "entry " + std::to_string(i), 30);
        EXPECT_EQ(linesOf(cache.layout(columns(), 1, s, 20), s), linesOf(layoutText(columns(), 1, s, 20), s));
    }
    // Between frames the fonts may grow: every ask is checked again.
    ColumnFont growing;
    cache.layout(&growing.font, 1, s, 20);
    growing.font.IndexAdvanceX['X'] = 9;
    const size_t seen = cache.seenInFrame();
    EXPECT_EQ(linesOf(cache.layout(&growing.font, 1, s, 20), s), linesOf(layoutText(&growing.font, 1, s, 20), s));
    EXPECT_EQ(cache.seenInFrame(), seen);
}

// Bounded: a page of ever new texts keeps at most two rounds of layouts, and
// what is still asked for survives a round.
TEST(LayoutCache, StaysBoundedAndKeepsWhatIsStillShown) {
    TextLayoutCache cache;
    const std::string shown = "What's new · 100 changes since yours";
    for (size_t i = 0; i < 5 * TextLayoutCache::capacity; ++i) {
        cache.layout(columns(), 1, shown, 30);
        cache.layout(columns(), 1, "entry " + std::to_string(i), 30);
    }
    EXPECT_EQ(cache.laidOut(), 1 + 5 * TextLayoutCache::capacity) << "the text shown in every frame was laid out again";
    EXPECT_LE(cache.size(), 2 * TextLayoutCache::capacity + 1);
    const std::string huge(TextLayoutCache::longestText + 1, 'x');
    EXPECT_EQ(linesOf(cache.layout(columns(), 1, huge, 50), huge), linesOf(layoutText(columns(), 1, huge, 50), huge));
}
