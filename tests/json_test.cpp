/*
 * Feeds json::parse whole texts to see which it accepts and how bytes that are not UTF-8 come out,
 * and checks what appendString escapes.
 */
#include "json.h"

#include <gtest/gtest.h>

namespace json = velmo::json;

TEST(Json, SyntaxIsCheckedOverTheWholeText) {
    const char* valid[] = {"{}", " [1, -0.5e+3, true, false, null, \"x\"] ", "null", "\"\\u00e9\\ud83d\\ude00\"",
                           "{\"a\":{\"b\":[]}}\n"};
    for (const char* t : valid)
        EXPECT_TRUE(json::parse(t)) << t;
    // Near misses of the grammar, among them a byte order mark in front, a trailing comma, a
    // leading zero and a raw tab inside a string.
    const char* invalid[] = {"", "   ", "\xEF\xBB\xBF{}", "{} x", "{\"a\":\"b\"", "{\"a\":1,}", "[01]", "'a'",
                             "{\"a\" 1}", "\"tab\tinside\"", "\"\\x\"", "nul", "1.", "-", "[1 2]", "{a:1}"};
    for (const char* t : invalid)
        EXPECT_FALSE(json::parse(t)) << t;
}

TEST(Json, DeepNestingIsRefusedNotCrashing) {
    std::string deep(200000, '[');
    EXPECT_FALSE(json::parse(deep));
}

TEST(Json, InvalidUtf8InStringsBecomesReplacementCharacter) {
    // The literal is split because \xFF would otherwise take the b as a further hex digit. The
    // cut-off \xE2\x82 gives two replacement characters, one per byte.
    auto v = json::parse("\"a\xFF" "b\xE2\x82\"");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->str, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
    auto lone = json::parse("\"\\ud800x\"");
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->str, "\xEF\xBF\xBDx");
}

TEST(Json, StringWriterEscapes) {
    std::string out;
    json::appendString(out, "a\"\\<>&\n\t\x01\xE2\x80\xA8\xE2\x80\xA9\xFF\xC3\xA9/");
    EXPECT_EQ(out, "\"a\\\"\\\\\\u003c\\u003e\\u0026\\n\\t\\u0001\\u2028\\u2029\xEF\xBF\xBD\xC3\xA9/\"");
}
