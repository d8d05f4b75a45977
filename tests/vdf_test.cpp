// Steam's key-value text: what the library list reader accepts and refuses.
#include "vdf.h"

#include <gtest/gtest.h>

using namespace velmo;

namespace {
using Paths = std::vector<std::string>;
}

// The order of the paths counts in the comparison. Refused text and valid text without libraries
// both give an empty list, so this table cannot tell them apart; the limits test asks parse()
// directly.
TEST(Vdf, LibraryPaths) {
    struct Case {
        const char* name;
        // Not a const char*: the binary case begins with a zero byte and would be read as empty
        // without its explicit length of 5.
        std::string text;
        Paths want;
    } cases[] = {
        {"current form",
         R"("libraryfolders"
{
	"0"
	{
		"path"		"/home/ann/.local/share/Steam"
		"label"		""
		"apps"		{ "228980" "1234" }
	}
	"1" { "path" "/mnt/games/SteamLibrary" "contentid" "42" }
})",
         {"/home/ann/.local/share/Steam", "/mnt/games/SteamLibrary"}},
        {"older form with text entries and other keys",
         "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\"1700000000\"\n\t\"ContentStatsID\"\t\"-1\"\n"
         "\t\"1\"\t\"/media/disk/Steam\"\n}\n",
         {"/media/disk/Steam"}},
        {"comments, a condition, escapes and unquoted tokens",
         "// written by Steam\nlibraryfolders { 0 { path \"/a \\\"b\\\"/c\\\\d\" [$LINUX] } // end\n}",
         {"/a \"b\"/c\\d"}},
        {"keys in another case", R"("LIBRARYFOLDERS" { "0" { "Path" "/x" } })", {"/x"}},
        {"a numbered entry without a path", R"("libraryfolders" { "0" { "label" "x" } "1" { "path" "/y" } })", {"/y"}},
        {"other top-level blocks are not libraries", R"("config" { "0" { "path" "/z" } })", {}},
        {"empty", "", {}},
        // Malformed: nothing at all, not a partial list.
        {"unterminated string", R"("libraryfolders" { "0" { "path" "/a } })", {}},
        {"unclosed block", R"("libraryfolders" { "0" { "path" "/a" })", {}},
        {"stray closing brace", R"("libraryfolders" { "0" { "path" "/a" } } })", {}},
        {"key without a value", R"("libraryfolders" { "0" { "path" } })", {}},
        {"block without a key", R"({ "0" { "path" "/a" } })", {}},
        {"binary junk", std::string("\x00\xff\"\x01{", 5), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vdf::libraryPaths(c.text), c.want);
    }
}

TEST(Vdf, NestingAndSizeLimits) {
    std::string nested = "\"k\" ";
    // Each round opens one block whose value is the next key, so 31 rounds need the 31 closing
    // braces added below. Wrapping the result once more makes level 32.
    for (int i = 0; i < 31; ++i)
        nested += "{ \"k\" ";
    nested += "\"v\"";
    nested += std::string(31, '}');
    EXPECT_TRUE(vdf::parse(nested)) << "31 levels are allowed";
    EXPECT_FALSE(vdf::parse("\"k\" { " + nested + " }")) << "32 are not";
    std::string many = "\"libraryfolders\" {";
    // Each entry is well formed and numbered from 0 to 10000, so only their number can be the
    // reason to refuse. The path list must then be empty, not cut short at the limit.
    for (int i = 0; i < 10'001; ++i)
        many += " \"" + std::to_string(i) + "\" \"/p\"";
    many += " }";
    EXPECT_FALSE(vdf::parse(many));
    EXPECT_TRUE(vdf::libraryPaths(many).empty());
}
