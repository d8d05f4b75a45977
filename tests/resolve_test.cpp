/*
 * Checks how typed text becomes an AddOns path, and how much of a remembered path still exists,
 * against small trees in temporary folders. The table tests build a tree, put its root into the
 * input, call the resolver and compare the folder or message it gives. A success may name a folder
 * that isn't on disk yet, so trees are also compared before and after a call. Working folder,
 * environment and language belong to the whole process, so tests that change them put them back.
 */
#include "fsops.h"
#include "envguard.h"
#include "language_guard.h"
#include "resolve.h"
#include "tempdir.h"
#include "tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::testing;

namespace {

// Wanted when the text names no folder at all: empty, blank, or cleaned down to ".", as "a/.." is.
const std::string pick = "Pick the game's AddOns folder.";
// Also wanted for a regular file and for a folder behind a parent that can't be entered: the three
// are not told apart.
const std::string missing = "That folder doesn't exist.";
// Wanted when the folder exists but neither it nor a flavour folder in it has an Interface folder
// or a game exe.
const std::string notWow = "That isn't a WoW folder. Pick the game folder (_classic_beta_) or its Interface/AddOns.";

struct Case {
    const char* name;
    // Refers to an array that lives as long as the table it is written in; a copied Case doesn't
    // keep it alive.
    std::initializer_list<const char*> tree;
    std::string input;  // "@" stands for the case's root folder
    std::string want;   // a folder ("@" again) or a message
};

// Each pass searches from the start again, so root must not contain "@" or the loop would never
// end. "@/g" with root /tmp/t/c3 gives /tmp/t/c3/g; a message without "@" comes back unchanged.
std::string fill(std::string s, const std::string& root) {
    for (size_t at; (at = s.find('@')) != std::string::npos;)
        s.replace(at, 1, root);
    return s;
}

} // namespace

// Among flavour folders an exact _classic_beta_ wins, a lone candidate is taken, and several are
// reported. With _retail_/Interface, _classic_/Wow.exe and an empty _ptr_, two are candidates, so
// the message names _classic_ and _retail_.
TEST(ResolveAddOns, FixtureTrees) {
    TempDir tmp;
    const Case cases[] = {
        {"empty text", {}, "", pick},
        {"spaces only", {}, "   ", pick},
        {"dot", {}, ".", pick},
        {"dot slash", {}, "./", pick},
        {"a/..", {}, "a/..", pick},
        {"nothing there", {}, "@/nope", missing},
        {"a regular file", {"f:file"}, "@/file", missing},
        {"AddOns itself", {"d:g/Interface/AddOns"}, "@/g/Interface/AddOns", "@/g/Interface/AddOns"},
        {"addons in any case, anywhere", {"d:x/ADDONS"}, "@/x/ADDONS/", "@/x/ADDONS"},
        {"Interface without AddOns", {"d:g/Interface"}, "@/g/Interface", "@/g/Interface/AddOns"},
        {"flavour folder with Interface", {"d:g/_retail_/Interface"}, "@/g/_retail_", "@/g/_retail_/Interface/AddOns"},
        {"exe-only flavour", {"f:g/_x_/WowClassic.exe"}, "@/g/_x_", "@/g/_x_/Interface/AddOns"},
        {"exe in upper case", {"f:g/_x_/WOW-64.EXE"}, "@/g/_x_", "@/g/_x_/Interface/AddOns"},
        {"a folder named like the exe does not count", {"d:g/_x_/Wow.exe"}, "@/g/_x_", notWow},
        {"game folder prefers _classic_beta_",
         {"d:g/_classic_beta_/Interface", "d:g/_classic_/Interface", "d:g/_retail_/Interface"},
         "@/g", "@/g/_classic_beta_/Interface/AddOns"},
        {"two flavours without _classic_beta_",
         {"d:g/_retail_/Interface", "f:g/_classic_/Wow.exe", "d:g/_ptr_"},
         "@/g", "Found _classic_, _retail_ here. Pick the one WoW Forever uses."},
        {"one flavour alone", {"d:g/_classic_/Interface", "d:g/Data"}, "@/g", "@/g/_classic_/Interface/AddOns"},
        {"case variant of _classic_beta_ is an ordinary candidate",
         {"d:g/_Classic_Beta_/Interface", "d:g/_retail_/Interface"},
         "@/g", "Found _Classic_Beta_, _retail_ here. Pick the one WoW Forever uses."},
        {"symlinked _classic_beta_ is no candidate",
         {"d:real/Interface", "l:g/_classic_beta_>real", "d:g/_ptr_/Interface"}, "@/g", "@/g/_ptr_/Interface/AddOns"},
        {"symlink to a folder is that folder", {"d:g/Interface/AddOns", "l:x/AddOns>g/Interface/AddOns"}, "@/x/AddOns", "@/x/AddOns"},
        {"flavour without Interface or exe is ignored", {"d:g/_empty_", "f:g/_empty_/readme.txt"}, "@/g", notWow},
        {"two underscores are no flavour", {"d:g/__/Interface"}, "@/g", notWow},
        {"three underscores are", {"d:g/___/Interface"}, "@/g", "@/g/___/Interface/AddOns"},
        {"file named Interface in a flavour", {"f:g/_x_/Interface"}, "@/g", notWow},
        {"Unicode spaces are trimmed", {"d:g/Interface/AddOns"}, "\xE3\x80\x80\xC2\xA0@/g/Interface/AddOns\xE2\x80\xA9\t\n",
         "@/g/Interface/AddOns"},
        // Case variants: the game under Wine sees these as the same folder.
        {"existing Addons variant is used", {"d:g/Interface/Addons"}, "@/g/Interface", "@/g/Interface/Addons"},
        {"exact AddOns wins over a variant", {"d:g/Interface/AddOns", "d:g/Interface/addons"}, "@/g/Interface",
         "@/g/Interface/AddOns"},
        {"two variants: the exact name", {"d:g/Interface/addons", "d:g/Interface/ADDONS"}, "@/g/Interface",
         "@/g/Interface/AddOns"},
        {"a file variant is not a folder", {"d:g/Interface", "f:g/Interface/addons"}, "@/g/Interface",
         "@/g/Interface/AddOns"},
        {"interface variant in an exe-only flavour", {"f:g/_x_/Wow.exe", "d:g/_x_/interface/addons"}, "@/g/_x_",
         "@/g/_x_/interface/addons"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = tmp / (std::string("c") + std::to_string(n++));
        makeDir(root);
        buildTree(root, {c.tree.begin(), c.tree.end()});
        Result<std::string> r = ResolveAddOns(fill(c.input, root));
        EXPECT_EQ(r ? r.value() : r.error().text(), fill(c.want, root));
    }
}

// The flavour folders found are listed as the user's language lists: three,
// so that the separator shows twice.
TEST(Resolve, TheFlavoursFoundAreListedInTheUsersLanguage) {
    TempDir tmp;
    // Made out of name order, so the wanted texts also show sorting. Root g plus items under g/
    // puts the flavours in tmp/g/g.
    buildTree(tmp / "g", {"d:g/_retail_/Interface", "d:g/_classic_/Interface", "d:g/_ptr_/Interface"});
    const struct {
        const char* lang;
        std::string want;
    } cases[] = {
        {"en", "Found _classic_, _ptr_, _retail_ here. Pick the one WoW Forever uses."},
        {"zh_CN", "在此处找到了 _classic_、_ptr_、_retail_。请选择 WoW Forever 所用的文件夹。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        LanguageGuard language(c.lang);
        Result<std::string> r = ResolveAddOns(tmp / "g/g");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.want);
    }
}

// Works inside tmp, so that relative input, a folder named "~" included, is looked up there.
// GoogleTest runs TearDown before the members are destroyed, so the process has left tmp by the
// time it is removed.
class ResolveHome : public ::testing::Test {
protected:
    TempDir tmp;
    EnvGuard env;
    std::string oldCwd;
    void SetUp() override {
        char buf[4096];
        oldCwd = ::getcwd(buf, sizeof buf);
        ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(oldCwd.c_str()), 0); }
};

// expandHome takes a "~" at the very start, alone or before a slash. ResolveAddOns expands before
// it trims, so a space in front prevents the expansion while one at the end does no harm.
TEST_F(ResolveHome, TildeExpansion) {
    env.set("HOME", tmp / "home");
    makeDir(tmp / "home/Games/wow/_classic_beta_/Interface/AddOns");
    EXPECT_EQ(expandHome("~"), tmp / "home");
    EXPECT_EQ(expandHome("~/"), tmp / "home");
    EXPECT_EQ(expandHome("~/Games/wow"), tmp / "home/Games/wow");
    EXPECT_EQ(expandHome("~ann/x"), "~ann/x");
    EXPECT_EQ(expandHome(" ~/x"), " ~/x");

    Result<std::string> r = ResolveAddOns("~/Games/wow/_classic_beta_/Interface/AddOns ");
    EXPECT_EQ(r.value(), tmp / "home/Games/wow/_classic_beta_/Interface/AddOns");
    // With a space in front nothing is expanded: a relative folder named "~".
    EXPECT_EQ(ResolveAddOns(" ~/Games/wow").error().text(), missing);
    makeDir(tmp / "~/Games/wow/Interface");
    EXPECT_EQ(ResolveAddOns(" ~/Games/wow/Interface").value(), "~/Games/wow/Interface/AddOns");
}

TEST_F(ResolveHome, WithoutHomeTildeIsARelativeFolder) {
    env.unset("HOME");
    EXPECT_EQ(expandHome("~/x"), "~/x");
    // The order matters: "~" must be missing when it is first asked for, and exists once makeDir
    // has run.
    EXPECT_EQ(ResolveAddOns("~").error().text(), missing);
    makeDir(tmp / "~/AddOns");
    EXPECT_EQ(ResolveAddOns("~/AddOns").value(), "~/AddOns");
}

TEST_F(ResolveHome, RelativePathsStayRelative) {
    makeDir(tmp / "wow/_classic_beta_/Interface/AddOns");
    EXPECT_EQ(ResolveAddOns("wow/_classic_beta_/Interface/AddOns").value(), "wow/_classic_beta_/Interface/AddOns");
    // The leading "./" is cleaned away, yet the result isn't made absolute; wow holds
    // _classic_beta_, so the choice goes on down to its AddOns.
    EXPECT_EQ(ResolveAddOns("./wow").value(), "wow/_classic_beta_/Interface/AddOns");
}

TEST(NamePatterns, WholeNameTests) {
    // The name must begin with "wow" and end with ".exe", in any letter case; what lies between
    // may be empty or non-ASCII but may not hold a newline.
    for (const char* yes : {"Wow.exe", "WowClassic.exe", "WOW-64.EXE", "wow.exe", "wowé.exe"})
        EXPECT_TRUE(matchesGameExe(yes)) << yes;
    for (const char* no : {"Wow.exe.bak", "MyWow.exe", "wow", "wo.exe", "wow\n.exe", "Wow.ex"})
        EXPECT_FALSE(matchesGameExe(no)) << no;
    // One character between the underscores is enough, so "___" passes and "__" doesn't; a newline
    // there fails.
    for (const char* yes : {"_classic_beta_", "___", "_x_", "_é_"})
        EXPECT_TRUE(matchesFlavorDir(yes)) << yes;
    for (const char* no : {"__", "_x", "x_", "_a\n_", "classic"})
        EXPECT_FALSE(matchesFlavorDir(no)) << no;
}

namespace {
// Runs in the child process, which hands back a single string: both outcomes go into it, split by
// "|", and the parent does the checking.
std::string resolveAsNobody(const std::string& root) {
    Result<std::string> r = ResolveAddOns(root + "/locked/g");
    Result<std::string> game = ResolveAddOns(root + "/open");
    return (r ? r.value() : r.error().text()) + "|" + (game ? game.value() : game.error().text());
}
} // namespace

TEST(ResolveAddOnsBadInput, UnreadableFoldersAndJunkNeverThrowOrWrite) {
    TempDir tmp;
    makeDir(tmp / "locked/g/_classic_beta_/Interface");
    makeDir(tmp / "open/_retail_/Interface");
    makeDir(tmp / "open/_noperm_/Interface");
    // Mode 0700 shuts out the user nobody, so looking below locked fails there and ends in the
    // missing message.
    ASSERT_EQ(::chmod((tmp / "locked").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((tmp / "open/_noperm_").c_str(), 0700), 0);
    // The user nobody must be able to pass through tmp itself, else open would look missing as
    // well.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    // Open to nobody's writes, so that a resolver that creates a folder would leave it behind.
    for (const char* open : {"open", "open/_retail_", "open/_retail_/Interface"})
        ASSERT_EQ(::chmod((tmp / open).c_str(), 0777), 0);
    const Tree before = readTree(tmp.path());
    std::string got = runAsNobody(resolveAsNobody, tmp.path());
    // rfind at position 0 tests for a prefix; a failed child stops the test with its own text.
    ASSERT_EQ(got.rfind("CHILD FAILED", 0), std::string::npos) << got;
    // An unreadable flavour folder is passed over without a word.
    EXPECT_EQ(got, missing + "|" + tmp / "open/_retail_/Interface/AddOns");
    EXPECT_EQ(readTree(tmp.path()), before);  // nothing was created

    // Junk is relative: it is resolved from a fresh working folder that must stay empty.
    TempDir cwd;
    char buf[4096];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    // Kept for the way back: the process must leave cwd before its destructor removes it.
    const std::string oldCwd = buf;
    ASSERT_EQ(::chdir(cwd.path().c_str()), 0);

    std::string huge(1 << 20, 'a');
    std::string junk;
    // Bytes 1 to 255, never NUL: i = 1 gives 38, i = 2 gives 75. As 37 and 255 share no factor,
    // 255 steps go through each value once, "/" included.
    for (int i = 1; i < 4000; ++i)
        junk += static_cast<char>((i * 37) % 255 + 1);
    const std::vector<std::string> texts{huge, junk, "\xFF\xFE/\xC0", std::string(5000, '/')};
    for (const std::string& t : texts) {
        Result<std::string> r = ResolveAddOns(t);
        // A success is accepted too; a failure has to be one of the three fixed messages.
        if (!r) {
            const std::string& m = r.error().text();
            EXPECT_TRUE(m == pick || m == missing || m == notWow) << m;
        }
    }
    // Looks at the machine's own root folder, so it counts on no game lying there.
    EXPECT_EQ(ResolveAddOns(std::string(5000, '/')).error().text(), notWow);  // the root, cleaned
    ASSERT_EQ(::chdir(oldCwd.c_str()), 0);
    EXPECT_EQ(readTree(cwd.path()), Tree{});  // nothing was created
}

// What an install may make of a missing AddOns folder: at most its last
// levels, and only inside a folder that resolves as the game's.
TEST(ExistingPart, OnlyTheGamesLastLevelsMayBeMissing) {
    TempDir tmp;
    const std::string gone = "@/g/_classic_beta_/Interface/AddOns isn't there any more (a drive not mounted, or the game moved?).";
    // The wanted folder is the deepest one that exists. With just g/_classic_beta_/WowClassic.exe
    // on disk the answer is g/_classic_beta_; without the exe that folder no longer counts as the
    // game, and the gone message is wanted.
    const Case cases[] = {
        {"there", {"d:g/_classic_beta_/Interface/AddOns"}, "@/g/_classic_beta_/Interface/AddOns", "@/g/_classic_beta_/Interface/AddOns"},
        {"AddOns missing in the game's Interface", {"d:g/_classic_beta_/Interface"}, "@/g/_classic_beta_/Interface/AddOns",
         "@/g/_classic_beta_/Interface"},
        {"Interface missing beside the game", {"f:g/_classic_beta_/WowClassic.exe"}, "@/g/_classic_beta_/Interface/AddOns",
         "@/g/_classic_beta_"},
        {"the game folder gone", {"d:g"}, "@/g/_classic_beta_/Interface/AddOns", gone},
        {"a folder there, but no game in it", {"d:g/_classic_beta_"}, "@/g/_classic_beta_/Interface/AddOns", gone},
        {"everything gone", {}, "@/g/_classic_beta_/Interface/AddOns", gone},
        {"Interface in another letter case: not the one remembered", {"d:g/_classic_beta_/interface/AddOns"},
         "@/g/_classic_beta_/Interface/AddOns", gone},
        {"a link that leads nowhere above it", {"d:g", "l:g/_classic_beta_>/media/velmo-nowhere/_classic_beta_"},
         "@/g/_classic_beta_/Interface/AddOns",
         "@/g/_classic_beta_ points to /media/velmo-nowhere/_classic_beta_, which isn't there (a drive not mounted?)"},
        {"a file in its way", {"f:g/_classic_beta_/Interface=a file"}, "@/g/_classic_beta_/Interface/AddOns",
         "@/g/_classic_beta_/Interface isn't a folder; move it out of the way and try again"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = tmp / (std::string("c") + std::to_string(n++));
        makeDir(root);
        buildTree(root, {c.tree.begin(), c.tree.end()});
        const Tree before = readTree(root);
        Result<std::string> r = ExistingPart(fill(c.input, root));
        EXPECT_EQ(r ? r.value() : r.error().text(), fill(c.want, root));
        EXPECT_EQ(readTree(root), before);  // it only looks
    }
}
