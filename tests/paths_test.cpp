/*
 * Compares clean, base, dir and join with expected strings alone, without setting up a file or
 * folder.
 */
#include "paths.h"

#include <gtest/gtest.h>

namespace path = velmo::path;

struct PathCase {
    const char* in;
    const char* clean;
    const char* base;
    const char* dir;
};

TEST(Paths, LexicalRules) {
    // base and dir split the text as given, while clean resolves it: "a/.." cleans to ".", yet its
    // base is ".." and its dir "a".
    const PathCase cases[] = {
        {"", ".", ".", "."},
        {".", ".", ".", "."},
        {"/", "/", "/", "/"},
        {"//a//b/", "/a/b", "b", "/a/b"},
        {"a/..", ".", "..", "a"},
        {"/..", "/", "..", "/"},
        {"../../a", "../../a", "a", "../.."},
        {"a/./b/.", "a/b", ".", "a/b"},
        {"a/b/../../..", "..", "..", "."},
        {"games/wow/", "games/wow", "wow", "games/wow"},
        {"/home/u/Games/_classic_beta_", "/home/u/Games/_classic_beta_", "_classic_beta_", "/home/u/Games"},
        {"abc", "abc", "abc", "."},
        {"///", "/", "/", "/"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(path::clean(c.in), c.clean);
        EXPECT_EQ(path::base(c.in), c.base);
        EXPECT_EQ(path::dir(c.in), c.dir);
    }
}

TEST(Paths, JoinSkipsEmptyElementsAndCleans) {
    // Empty elements alone join to "", unlike clean(""), which gives ".".
    EXPECT_EQ(path::join({"", ""}), "");
    EXPECT_EQ(path::join({"", "a"}), "a");
    EXPECT_EQ(path::join({"/home/u/", "VelmoUI Installer", "config.json"}), "/home/u/VelmoUI Installer/config.json");
    EXPECT_EQ(path::join({"/", ".."}), "/");
    // Joined as a/../../b: the first ".." consumes a and the second stays in front.
    EXPECT_EQ(path::join({"a", "../../b"}), "../b");
    EXPECT_EQ(path::join({"/stage", "VelmoUI/../stray"}), "/stage/stray");
}
