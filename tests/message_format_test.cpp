/*
 * Checks a printf-like formatter that takes its arguments as typed values and either fills the
 * whole format or gives no text at all. One table drives formatMessage, where a refusal is
 * nullopt; the other drives formatTranslated, which answers a refused translation with the English
 * text filled from the same arguments.
 */
#include "message_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace velmo;

struct FormatCase {
    const char* name;
    const char* format;
    std::vector<FormatArg> args;
    // nullopt means the format must be refused; an empty string would be a valid result.
    std::optional<std::string> want;
};

TEST(FormatMessage, FillsOrRefuses) {
    const std::string path = "/home/李明/AddOns";
    // The accepted conversions are %s, %d and %%, the first two also with a position counted from
    // 1, and one format may not mix both styles. A spare argument is fine, a lacking one is
    // refused. The 20-digit position is larger than a 64-bit integer holds and must not wrap round
    // to a valid one.
    const FormatCase cases[] = {
        {"no placeholder", "What's new", {}, "What's new"},
        {"text", "Velmo UI goes into %s", {path}, "Velmo UI goes into /home/李明/AddOns"},
        {"number", "%d changes", {21}, "21 changes"},
        {"negative and large numbers", "%d %d", {-3, 1234567890123LL}, "-3 1234567890123"},
        {"percent sign", "100%% of %s", {"x"}, "100% of x"},
        {"positional, in order", "%1$s of %2$s MB", {"3.4", "20.1"}, "3.4 of 20.1 MB"},
        {"positional, reordered", "%2$s statt %1$s?", {"a", "b"}, "b statt a?"},
        {"positional, used twice", "%1$s/%1$s", {"a"}, "a/a"},
        {"argument left out", "Neu", {5}, "Neu"},
        {"text and number positional", "%1$s: %2$d", {"x", 7}, "x: 7"},
        {"placeholder at the very end", "%s", {"end"}, "end"},
        {"a text holding a format is not read again", "%s", {"%s %d %n"}, "%s %d %n"},
        {"too few arguments", "%s and %s", {"one"}, std::nullopt},
        {"none given", "%s", {}, std::nullopt},
        {"position past the arguments", "%3$s", {"a", "b"}, std::nullopt},
        {"position zero", "%0$s", {"a"}, std::nullopt},
        {"position that overflows", "%99999999999999999999$s", {"a"}, std::nullopt},
        {"number where a text is given", "%d", {"a"}, std::nullopt},
        {"text where a number is given", "%s", {5}, std::nullopt},
        {"plain and positional mixed", "%s %2$s", {"a", "b"}, std::nullopt},
        {"unknown conversion", "%x", {5}, std::nullopt},
        {"the conversion that writes", "%n", {5}, std::nullopt},
        {"width and precision are not ours", "%5s %.2s", {"a", "b"}, std::nullopt},
        {"positional without a conversion", "%1$", {"a"}, std::nullopt},
        {"digits without a dollar", "%1s", {"a"}, std::nullopt},
        {"lone percent at the end", "50%", {}, std::nullopt},
        {"long form of a size", "%ld", {5}, std::nullopt},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatMessage(c.format, c.args), c.want);
    }
}

TEST(FormatTranslated, AFaultyTranslationGivesWayToTheEnglish) {
    // Both arguments are texts, so %1$d is refused for its type and %3$s for pointing past the
    // second.
    const std::vector<FormatArg> args{"VelmoUI-A.zip", "VelmoUI-B.zip"};
    const char* english = "Replace %1$s with %2$s?";
    struct Case {
        const char* name;
        const char* translated;
        std::string want;
    } cases[] = {
        {"sound translation", "%2$s statt %1$s einsetzen?", "VelmoUI-B.zip statt VelmoUI-A.zip einsetzen?"},
        {"a number for a text", "%1$d ersetzen?", "Replace VelmoUI-A.zip with VelmoUI-B.zip?"},
        {"an argument that is not there", "%3$s ersetzen?", "Replace VelmoUI-A.zip with VelmoUI-B.zip?"},
        {"a conversion that is not ours", "%1$s durch %2$n ersetzen?", "Replace VelmoUI-A.zip with VelmoUI-B.zip?"},
        {"cut short", "%1$s durch %", "Replace VelmoUI-A.zip with VelmoUI-B.zip?"},
        {"empty", "", ""},
    };
    // A single fault discards the whole translation, even when its other placeholders are valid,
    // as with %1$s beside %2$n. An empty translation is no fault and stays empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatTranslated(c.translated, english, args), c.want);
    }
    // A fault in the English text itself still shows a text, never garbage.
    EXPECT_EQ(formatTranslated("%s %s", "%s %s", std::vector<FormatArg>{"one"}), "%s %s");
}
