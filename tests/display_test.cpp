// The window's choices about the display server that need no display.
#include "display.h"
#include "envguard.h"
#include "tempdir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::testing;

// Where Xlib's Compose table is cached: nowhere of ours when the player set
// XCOMPOSECACHE or has Xlib's own ~/.compose-cache folder; else our folder in
// the cache home, made private; nowhere when there is no absolute home or the
// folder can't be made.
TEST(ComposeCache, OursOnlyWhereThePlayerHasNoneAndTheFolderCanBeMade) {
    TempDir t;
    const std::string home = t / "home";
    makeDir(home);
    struct Case {
        const char* what;
        std::function<void(EnvGuard&)> arrange;
        std::string want;  // relative to home; "" for none
    };
    const Case cases[] = {
        {"nothing set", [](EnvGuard&) {}, ".cache/VelmoUI Installer/compose"},
        {"XCOMPOSECACHE set", [](EnvGuard& e) { e.set("XCOMPOSECACHE", "/elsewhere"); }, ""},
        {"~/.compose-cache there", [&](EnvGuard&) { makeDir(home + "/.compose-cache"); }, ""},
        {"~/.compose-cache a file", [&](EnvGuard&) { writeFile(home + "/.compose-cache"); },
         ".cache/VelmoUI Installer/compose"},
        {"an absolute XDG_CACHE_HOME", [&](EnvGuard& e) { e.set("XDG_CACHE_HOME", home + "/xdg"); },
         "xdg/VelmoUI Installer/compose"},
        {"a relative XDG_CACHE_HOME", [](EnvGuard& e) { e.set("XDG_CACHE_HOME", "xdg"); },
         ".cache/VelmoUI Installer/compose"},
        {"a relative HOME", [](EnvGuard& e) { e.set("HOME", "home"); }, ""},
        {"no HOME", [](EnvGuard& e) { e.unset("HOME"); }, ""},
        {"a link to nowhere in the way",
         [&](EnvGuard&) { std::filesystem::create_symlink(home + "/gone", home + "/.cache"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        for (const char* p : {"/.cache", "/.compose-cache", "/xdg"})
            std::filesystem::remove_all(home + p, ec);
        EnvGuard env;
        env.set("HOME", home);
        env.unset("XDG_CACHE_HOME");
        env.unset("XCOMPOSECACHE");
        c.arrange(env);
        const std::string got = composeCacheFolder();
        if (c.want.empty()) {
            EXPECT_EQ(got, "");
            continue;
        }
        EXPECT_EQ(got, home + "/" + c.want);
        EXPECT_TRUE(std::filesystem::is_directory(got));
        EXPECT_EQ(modeOf(got) & 0777, 0700u) << "readable by others";
    }
}
