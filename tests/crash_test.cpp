// Kills an installing process at random moments and checks that one
// recovery afterwards always leaves a complete copy, old or new, and nothing else.
#include "fsops.h"
#include "install.h"
#include "recovery.h"
#include "tempdir.h"
#include "tree.h"
#include "zipwriter.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::testing;

namespace {

// Builds the entries of one archive. The tag goes into the file names and the contents, so files
// of two versions can't be mistaken for each other.
std::vector<testzip::Entry> version(char tag, int files) {
    std::vector<testzip::Entry> v;
    testzip::Entry t;
    t.name = "top/VelmoUI/VelmoUI.toc";
    t.data = std::string("## Version: ") + tag;
    v.push_back(t);
    for (int i = 0; i < files; ++i) {
        testzip::Entry e;
        // Spreads the files over two levels: for tag A, file 0 is A0.lua at the top and file 1 is
        // Modules/A1.lua.
        e.name = "top/VelmoUI/" + std::string(i % 3 ? "Modules/" : "") + tag + std::to_string(i) + ".lua";
        // Sizes grow with the index, file 2 having 500 + 194 = 694 bytes, so a truncated or
        // swapped file changes the tree.
        e.data = std::string(500 + 97 * i, tag);
        v.push_back(e);
    }
    return v;
}

// The tree the archive's own entries make below its VelmoUI folder.
Tree expected(const std::vector<testzip::Entry>& v) {
    const std::string top = "top/VelmoUI/";
    Tree t;
    for (const testzip::Entry& e : v) {
        EXPECT_EQ(e.name.rfind(top, 0), 0u) << e.name;
        const std::string rel = e.name.substr(top.size());
        for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1))
            t[rel.substr(0, at)] = "<dir>";
        t[rel] = e.data;
    }
    return t;
}

} // namespace

TEST(CrashConsistency, KilledInstallsLeaveACompleteCopy) {
    TempDir tmp;
    const std::string addons = tmp / "AddOns";
    makeDir(addons);
    const auto a = version('A', 40), b = version('B', 55);
    const Tree treeA = expected(a), treeB = expected(b);
    const std::string zipA = testzip::build(a), zipB = testzip::build(b);
    // A complete copy must exist before the first kill, or recovery might have nothing to bring
    // back.
    ASSERT_FALSE(installArchive(zipA, addons));

    // The fixed seed repeats the delays, but where in an install a kill lands still varies from
    // run to run.
    std::mt19937 rng(12345);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int kills = 0, betweenRenames = 0;
    for (; kills < 300 && std::chrono::steady_clock::now() < deadline; ++kills) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child loops until killed and so never returns into the test framework. It starts
        // with B and alternates, so that successive installs replace one version with the other.
        if (pid == 0) {
            for (int i = 0;; ++i)
                (void)installArchive(i % 2 ? zipA : zipB, addons);
        }
        ::usleep(std::uniform_int_distribution<int>(0, 40'000)(rng));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        const std::string live = addons + "/VelmoUI";
        // The child has been waited for by now, so nothing changes the folder during these checks.
        betweenRenames += !fs::isDir(live);  // only then is the live folder missing
        Recover(addons);
        ASSERT_TRUE(fs::isDir(live)) << "kill " << kills << ": no live folder after recovery";
        Tree t = readTree(live);
        ASSERT_TRUE(t == treeA || t == treeB) << "kill " << kills << ": live folder is neither copy";
        ASSERT_EQ(countWithPrefix(addons, ".velmoui-"), 0) << "kill " << kills << ": leftovers after recovery";
        ASSERT_EQ(fs::list(addons).size(), 1u);
    }
    std::printf("%d kills, %d between the two renames\n", kills, betweenRenames);
    // The time limit may end the loop before 300 kills; fewer than 50 would prove too little.
    EXPECT_GE(kills, 50);
}
