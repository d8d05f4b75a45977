// Finding the game inside the launchers' Wine prefixes: one fixture home per
// layout, and the bounds that keep a search cheap and harmless.
#include "envguard.h"
#include "find_games.h"
#include "tempdir.h"
#include "tree.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::testing;

namespace {

const std::string steam = "Steam (Proton)";
// The usual place of the game inside a Wine prefix, relative to that prefix; cases append it to
// the prefix folder they set up.
const std::string wow = "drive_c/Program Files (x86)/World of Warcraft";

// A game folder holding the flavour the game uses.
std::string game(const std::string& folder) { return "d:" + folder + "/_classic_beta_/Interface"; }

// Puts the case's root wherever a launcher file names an absolute path: with root "/t/c2",
// "@/gone" becomes "/t/c2/gone". Each round searches from the start again, so root itself must not
// contain "@".
std::string fill(std::string s, const std::string& root) {
    for (size_t at; (at = s.find('@')) != std::string::npos;)
        s.replace(at, 1, root);
    return s;
}

// The folders a search starts from, all below root so that the real home is not touched. The last
// one, the Wine prefix, is empty here, which stands for $WINEPREFIX not being set.
UserFolders foldersIn(const std::string& root) {
    return {root + "/home", root + "/home/.local/share", root + "/home/.config", ""};
}

struct Want {
    std::string folder;  // below the case's root
    std::string launcher;
};

// One fixture home and the games expected from it. An item of tree is "d:folder", "f:file" with
// optional "=contents", or "l:link>target", with paths below the case's root.
struct Case {
    const char* name;
    std::vector<std::string> tree;  // "@" in contents stands for the case's root
    std::vector<Want> want;
    std::string winePrefix = "";    // below the root
    std::string dataHome = "";      // below the root, instead of home/.local/share
};

// Writes one "folder | launcher" line per game, with the root cut off:
// "/t/c0/home/.wine/drive_c/WoW" found through Wine becomes "home/.wine/drive_c/WoW | Wine". A
// folder outside the root keeps its full path, so it shows up as a difference.
std::string describe(const std::vector<FoundGame>& games, const std::string& root) {
    std::string out;
    for (const FoundGame& g : games)
        out += (g.Folder.rfind(root + "/", 0) == 0 ? g.Folder.substr(root.size() + 1) : g.Folder) + " | " +
               g.Launcher + "\n";
    return out;
}

// Gives the same lines as the overload for found games, so the two can be compared as text. Order
// counts, and a failure prints both lists whole.
std::string describe(const std::vector<Want>& want) {
    std::string out;
    for (const Want& w : want)
        out += w.folder + " | " + w.launcher + "\n";
    return out;
}

} // namespace

TEST(FindGames, FixtureHomes) {
    TempDir tmp;
    // Where a case expects several games, they are listed in the order the search must return
    // them. A case with an empty want checks that the layout yields nothing at all.
    const Case cases[] = {
        {"Steam in ~/.local/share",
         {game("home/.local/share/Steam/steamapps/compatdata/2000/pfx/" + wow)},
         {{"home/.local/share/Steam/steamapps/compatdata/2000/pfx/" + wow, steam}}},
        {"Steam in ~/.steam/steam, a non-Steam game's id, Program Files",
         {game("home/.steam/steam/steamapps/compatdata/3456789012/pfx/drive_c/Program Files/World of Warcraft")},
         {{"home/.steam/steam/steamapps/compatdata/3456789012/pfx/drive_c/Program Files/World of Warcraft", steam}}},
        {"a further library, and one that is gone",
         {"f:home/.local/share/Steam/steamapps/libraryfolders.vdf="
          "\"libraryfolders\" { \"0\" { \"path\" \"@/home/.local/share/Steam\" } \"1\" { \"path\" \"@/gone\" }"
          " \"2\" { \"path\" \"@/disk/SteamLibrary\" } }",
          "d:home/.local/share/Steam/steamapps/compatdata",
          game("disk/SteamLibrary/steamapps/compatdata/7/pfx/drive_c/Games/WoW Forever")},
         {{"disk/SteamLibrary/steamapps/compatdata/7/pfx/drive_c/Games/WoW Forever", steam}}},
        {"Flatpak Steam, both of its folders",
         {game("home/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/1/pfx/" + wow),
          game("home/.var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/2/pfx/drive_c/WoW")},
         {{"home/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/1/pfx/" + wow, steam},
          {"home/.var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/2/pfx/drive_c/WoW", steam}}},
        {"Lutris: a game's prefix",
         {"f:home/.config/lutris/games/wow-forever-1700000000.yml=game:\n  prefix: @/lutris/wow\n  arch: win64\n",
          game("lutris/wow/drive_c/World of Warcraft")},
         {{"lutris/wow/drive_c/World of Warcraft", "Lutris"}}},
        {"Lutris: a game's executable in a flavour folder",
         {"f:home/.local/share/lutris/games/wow-1.yml=game:\n  exe: @/installs/WoW/_classic_beta_/WowClassic.exe\n",
          "f:installs/WoW/_classic_beta_/WowClassic.exe"},
         {{"installs/WoW", "Lutris"}}},
        {"Lutris: an executable relative to the prefix",
         {"f:home/.config/lutris/games/wow-1.yml=game:\n  prefix: @/p\n  exe: drive_c/Somewhere/WoW/Wow.exe\n",
          "f:p/drive_c/Somewhere/WoW/Wow.exe", "d:p/drive_c/Somewhere/WoW/Interface"},
         {{"p/drive_c/Somewhere/WoW", "Lutris"}}},
        {"Lutris: the default ~/Games/<slug> and system.yml's game_path",
         {"f:home/.config/lutris/games/wow-forever-1700000000.yml=game: {}\n",
          game("home/Games/wow-forever/" + wow),
          "f:home/.local/share/lutris/system.yml=system:\n  game_path: @/lutris-games\n",
          "f:home/.local/share/lutris/games/other-slug-12.yml=name: Other\n",
          game("lutris-games/other-slug/drive_c/Program Files/World of Warcraft")},
         {{"home/Games/wow-forever/" + wow, "Lutris"},
          {"lutris-games/other-slug/drive_c/Program Files/World of Warcraft", "Lutris"}}},
        {"Flatpak Lutris",
         {"f:home/.var/app/net.lutris.Lutris/data/lutris/games/a-1.yml=game:\n  prefix: ~/flatpak-prefix\n",
          game("home/flatpak-prefix/" + wow)},
         {{"home/flatpak-prefix/" + wow, "Lutris"}}},
        {"Bottles, native and Flatpak",
         {game("home/.local/share/bottles/bottles/WoW/" + wow),
          game("home/.var/app/com.usebottles.bottles/data/bottles/bottles/Games/drive_c/Games/WoW")},
         {{"home/.local/share/bottles/bottles/WoW/" + wow, "Bottles"},
          {"home/.var/app/com.usebottles.bottles/data/bottles/bottles/Games/drive_c/Games/WoW", "Bottles"}}},
        {"Bottles under $XDG_DATA_HOME",
         {game("data/bottles/bottles/WoW/" + wow)},
         {{"data/bottles/bottles/WoW/" + wow, "Bottles"}},
         "",
         "data"},
        {"Heroic: its prefix folder and a game's winePrefix",
         {game("home/Games/Heroic/Prefixes/WoW Forever/" + wow),
          "f:home/.config/heroic/GamesConfig/abc123.json="
          "{\"abc123\": {\"winePrefix\": \"@/heroic/pfx\", \"wineVersion\": {\"bin\": \"/usr/bin/wine\"}}, \"version\": \"v0\"}",
          game("heroic/pfx/" + wow)},
         {{"home/Games/Heroic/Prefixes/WoW Forever/" + wow, "Heroic"}, {"heroic/pfx/" + wow, "Heroic"}}},
        {"plain Wine: $WINEPREFIX, ~/.wine and PlayOnLinux",
         {game("custom/" + wow), game("home/.wine/drive_c/WoW"),
          game("home/.PlayOnLinux/wineprefix/WoW/drive_c/Program Files/WoW")},
         {{"custom/" + wow, "Wine"},
          {"home/.wine/drive_c/WoW", "Wine"},
          {"home/.PlayOnLinux/wineprefix/WoW/drive_c/Program Files/WoW", "Wine"}},
         "custom"},
        {"launchers in their fixed order",
         {game("home/.wine/" + wow), game("home/.local/share/bottles/bottles/b/" + wow),
          game("home/.steam/steam/steamapps/compatdata/1/pfx/" + wow)},
         {{"home/.steam/steam/steamapps/compatdata/1/pfx/" + wow, steam},
          {"home/.local/share/bottles/bottles/b/" + wow, "Bottles"},
          {"home/.wine/" + wow, "Wine"}}},
        {"an old client with Wow.exe in the game folder; an exe-only flavour",
         {"f:home/.wine/drive_c/WoW335/Wow.exe", "f:home/.wine/drive_c/Games/Forever/_classic_beta_/WowClassic.exe"},
         {{"home/.wine/drive_c/Games/Forever", "Wine"}, {"home/.wine/drive_c/WoW335", "Wine"}}},
        {"a prefix without the game",
         {"d:home/.wine/drive_c/Program Files (x86)/Common Files", "d:home/.wine/drive_c/users/steamuser/Documents",
          "f:home/.wine/drive_c/windows/system32/kernel32.dll", "d:home/.wine/dosdevices"},
         {}},
        {"two flavours, neither the one the game uses, are no answer",
         {"d:home/.wine/" + wow + "/_retail_/Interface", "d:home/.wine/" + wow + "/_ptr_/Interface"},
         {}},
        {"two launchers pointing at the same prefix",
         {"f:home/.config/lutris/games/wow-1.yml=game:\n  prefix: @/shared\n", game("shared/" + wow),
          "l:home/.wine>shared"},
         {{"shared/" + wow, "Lutris"}}},
        {"a symbolic link loop",
         {game("home/.wine/" + wow), "l:home/.wine/drive_c/loop>home/.wine/drive_c",
          "l:home/.wine/drive_c/Program Files (x86)/back>home/.wine",
          "l:home/.local/share/bottles/bottles/self>home/.local/share/bottles/bottles"},
         {{"home/.wine/" + wow, "Wine"}}},
        {"malformed launcher files give nothing",
         {"f:home/.config/lutris/games/a-1.yml=game: [prefix: {\n", "f:home/.config/lutris/games/b-1.yml=- 1\n- 2\n",
          "f:home/.config/lutris/games/c-1.yml=game:\n  prefix:\n    nested: @/x\n",
          "f:home/.config/lutris/system.yml=system: game_path\n",
          "f:home/.config/heroic/GamesConfig/x.json={\"x\": {\"winePrefix\": ",
          "f:home/.config/heroic/GamesConfig/y.json={\"y\": {\"winePrefix\": 42}}",
          "f:home/.config/heroic/GamesConfig/z.json=[\"@/x\"]",
          "f:home/.steam/steam/steamapps/libraryfolders.vdf=\"libraryfolders\" { \"1\" { \"path\" \"@/x\" ",
          game("x/" + wow), game("home/Games/Heroic/Prefixes/ok/" + wow)},
         {{"home/Games/Heroic/Prefixes/ok/" + wow, "Heroic"}}},
        {"a NUL byte in a launcher's path is refused, not cut short",
         {"f:home/.config/heroic/GamesConfig/n.json={\"n\": {\"winePrefix\": \"@/nul\\u0000/etc\"}}",
          game("nul/" + wow)},
         {}},
        {"relative paths in launcher files are skipped",
         {"f:home/.config/lutris/games/r-1.yml=game:\n  prefix: rel\n",
          "f:home/.config/heroic/GamesConfig/r.json={\"r\": {\"winePrefix\": \"rel\"}}"},
         {}},
    };
    // Checks the table itself before it is used: a launcher added to launchers() without a case
    // that expects a game from it fails here.
    for (const Launcher& l : launchers()) {
        bool covered = false;
        for (const Case& c : cases)
            for (const Want& w : c.want)
                covered |= w.launcher == l.name;
        EXPECT_TRUE(covered) << l.name << " has no fixture home";
    }
    // Numbers the roots c0, c1 and so on, so that the cases share one temporary folder but can't
    // see each other's files.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = tmp / ("c" + std::to_string(n++));
        // Made explicitly because a case may put nothing below home, as the one for $XDG_DATA_HOME
        // does.
        makeDir(root + "/home");
        std::vector<std::string> items;
        for (const std::string& it : c.tree)
            items.push_back(fill(it, root));
        buildTree(root, items);
        UserFolders user = foldersIn(root);
        // An empty field keeps the default from foldersIn(), so that cases without a prefix of
        // their own run as if $WINEPREFIX were unset.
        if (!c.winePrefix.empty())
            user.winePrefix = root + "/" + c.winePrefix;
        if (!c.dataHome.empty())
            user.dataHome = root + "/" + c.dataHome;
        GameSearch s = FindGames(user);
        // Holds for each case, the link loops and malformed files included: odd input may yield no
        // game, but it must not cut the search short.
        EXPECT_TRUE(s.Complete);
        EXPECT_EQ(describe(s.Games, root), describe(c.want));
    }
}

// For tests that need one home and not a table of them. The whole of tmp plays the role of a
// case's root.
class FindGamesHome : public ::testing::Test {
protected:
    TempDir tmp;
    // Built from tmp, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    UserFolders user = foldersIn(tmp.path());
    void SetUp() override { makeDir(tmp / "home"); }
};

TEST_F(FindGamesHome, ReadsOnlyAndGivesTheSameAnswerTwice) {
    buildTree(tmp.path(), {game("home/.wine/" + wow), game("home/.local/share/bottles/bottles/a/" + wow),
                           "f:home/.config/lutris/games/g-1.yml=game:\n  prefix: @/none\n"});
    // Compared again after the search to show that nothing was created, changed or removed. The
    // expected two games come from Wine and Bottles; the Lutris file adds none.
    Tree before = readTree(tmp.path());
    GameSearch first = FindGames(user);
    EXPECT_EQ(readTree(tmp.path()), before);
    EXPECT_EQ(first.Games.size(), 2u);
    // Compares the list including its order, which must therefore not depend on anything that
    // varies between two runs.
    EXPECT_EQ(FindGames(user).Games, first.Games);
}

TEST_F(FindGamesHome, PipeAmongTheSettingsDoesNotBlock) {
    buildTree(tmp.path(), {game("home/.wine/" + wow)});
    makeDir(tmp / "home/.config/lutris/games");
    // Opening a pipe for reading normally waits until somebody opens it for writing. Nobody does
    // here, so a search that opened these two like ordinary files would hang the test.
    ASSERT_EQ(::mkfifo((tmp / "home/.config/lutris/games/fifo-1.yml").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((tmp / "home/.config/lutris/system.yml").c_str(), 0644), 0);
    // The game in ~/.wine must still turn up: the pipes are skipped and don't end the search.
    EXPECT_EQ(FindGames(user).Games.size(), 1u);
}

TEST_F(FindGamesHome, LargeUnrelatedTreeIsNotWalked) {
    // Makes 40 folders with 25 more in each, 1040 in all. The bound of 50 entries read below can
    // hold only if the search stays out of Documents.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 25; ++j)
            makeDir(tmp / ("home/Documents/d" + std::to_string(i) + "/e" + std::to_string(j)));
    buildTree(tmp.path(), {game("home/.wine/" + wow)});
    GameSearch s = FindGames(user);
    ASSERT_EQ(s.Games.size(), 1u);
    EXPECT_LT(s.EntriesRead, 50u);
}

TEST_F(FindGamesHome, BudgetAndTimeEndTheSearch) {
    // The Steam prefixes are searched before plain Wine, so these 150 stand between the start of
    // the search and the game in ~/.wine.
    for (int i = 0; i < 150; ++i)
        makeDir(tmp / ("home/.local/share/Steam/steamapps/compatdata/" + std::to_string(1000 + i) + "/pfx/drive_c"));
    buildTree(tmp.path(), {game("home/.wine/" + wow)});
    // 100 entries can't cover the 150 prefixes. The search therefore ends before it gets to
    // ~/.wine, and it must say so through Complete and not pass for a search that found nothing.
    GameSearch small = FindGames(user, {100, std::chrono::seconds(10)});
    EXPECT_FALSE(small.Complete);
    EXPECT_LE(small.EntriesRead, 100u);
    EXPECT_TRUE(small.Games.empty());
    // Here the entries would do but the time is up from the start, so not a single folder may be
    // listed.
    GameSearch late = FindGames(user, {20'000, std::chrono::milliseconds(0)});
    EXPECT_FALSE(late.Complete);
    EXPECT_EQ(late.FoldersListed, 0u);
    // The same home with the default bounds, which shows that the two results above came from the
    // bounds and not from the layout.
    GameSearch full = FindGames(user);
    EXPECT_TRUE(full.Complete);
    EXPECT_EQ(full.Games.size(), 1u);
}

TEST_F(FindGamesHome, AtMostEightGames) {
    // Twelve games, all in a place that is searched, so what holds the result down is the cap and
    // not the search.
    for (int i = 0; i < 12; ++i)
        buildTree(tmp.path(), {game("home/.wine/drive_c/Games/WoW" + std::to_string(i))});
    EXPECT_EQ(FindGames(user).Games.size(), maxFoundGames);
}

// The budget goes to the places the launchers name before the broad scans:
// 160 Proton prefixes hold more entries than the whole budget.
TEST_F(FindGamesHome, NamedPlacesComeBeforeBroadScans) {
    // Each prefix holds 5 folders of 24 files, which makes 125 entries; 160 of them come to
    // 20'000, and the folders above them are not counted in that yet.
    for (int i = 0; i < 160; ++i) {
        std::string drive = tmp / ("home/.local/share/Steam/steamapps/compatdata/" + std::to_string(1000 + i) + "/pfx/drive_c");
        for (int t = 0; t < 5; ++t)
            for (int f = 0; f < 24; ++f)
                writeFile(drive + "/T" + std::to_string(t) + "/f" + std::to_string(f));
    }
    // "/" binds tighter than "+", so the text gets the absolute path of the file. Relative paths
    // in launcher files would be skipped.
    buildTree(tmp.path(), {"f:home/.config/lutris/games/wow-1.yml=game:\n  exe: " + tmp / "games/WoW/_classic_beta_/WowClassic.exe\n",
                           "f:games/WoW/_classic_beta_/WowClassic.exe"});
    GameSearch s = FindGames(user);
    // Without this the test would prove little: the game has to be found even though the budget
    // ran out.
    EXPECT_FALSE(s.Complete) << "the prefixes should outgrow the budget";
    EXPECT_EQ(describe(s.Games, tmp.path()), "games/WoW | Lutris\n");
}

// The search's check of a candidate draws on its budget: a flavour folder
// the walk itself never lists is read through the walk.
TEST_F(FindGamesHome, CheckingACandidateDrawsOnTheBudget) {
    // The named script is not created, so it can't vouch for the folder. What makes games/WoW a
    // game is the flavour folder below it, and that has to be read to find out.
    std::vector<std::string> tree{"f:home/.config/lutris/games/wow-1.yml=game:\n  exe: " + tmp / "games/WoW/WowClassic.sh\n"};
    for (int i = 0; i < 30; ++i)
        tree.push_back("f:games/WoW/_classic_beta_/file" + std::to_string(i));
    // Together with the 30 files above, the flavour folder has 31 entries, the number that the
    // full search must have counted at the least.
    tree.push_back("f:games/WoW/_classic_beta_/WowClassic.exe");
    buildTree(tmp.path(), tree);
    GameSearch full = FindGames(user);
    EXPECT_EQ(describe(full.Games, tmp.path()), "games/WoW | Lutris\n");
    EXPECT_GE(full.EntriesRead, 31u) << "the flavour folder's entries count";
    // With 10 entries the flavour folder can't be read through. An unconfirmed candidate must be
    // left out, and the search reported as incomplete.
    GameSearch small = FindGames(user, {10, std::chrono::seconds(10)});
    EXPECT_TRUE(small.Games.empty());
    EXPECT_LE(small.EntriesRead, 10u);
    EXPECT_FALSE(small.Complete);
}

namespace {

// The peak resident size since the last reset, in KiB.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    // The line looks like "VmHWM:    5124 kB". The label is 6 characters long; std::stol then
    // skips the blanks and stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    // No such line. The caller asserts a value above 0, so this ends the test instead of giving a
    // meaningless difference.
    return -1;
}

// Starts a new peak from the current resident size.
bool resetPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    // On Linux, writing 5 to this file sets the process's peak resident size back to its current
    // one.
    refs << "5";
    // The stream buffers, so without the flush a refused write would not show in the state
    // returned below.
    refs.flush();
    return bool(refs);
}

} // namespace

// YAML files far larger than a game's settings are passed over: parsing one
// costs over a second and hundreds of MB, and here the game's own file sorts
// after six of them.
TEST_F(FindGamesHome, LargeYamlFilesArePassedOver) {
    std::string big;
    // Stops just under maxSettingsFile, so the general size limit for launcher files doesn't
    // reject these; they must be passed over for being large YAML. With a limit of 100, the text
    // would end at 96 bytes.
    while (big.size() + 4 < maxSettingsFile)
        big += "- a\n";
    for (int i = 0; i < 6; ++i)
        writeFile(tmp / ("home/.config/lutris/games/a-big-" + std::to_string(i) + ".yml"), big);
    // Gives up the test's own copy before measuring, so that it doesn't raise the starting level
    // and hide part of the growth.
    big = {};
    buildTree(tmp.path(), {"f:home/.config/lutris/games/wow-1.yml=game:\n  prefix: " + tmp / "pfx\n",
                           game("pfx/" + wow)});
    // Has to come after the tree is built and right before the search. The peak doesn't fall by
    // itself, so an earlier high from the setup could cover what the search uses.
    ASSERT_TRUE(resetPeak()) << "no way to measure the peak memory here";
    const long before = peakKiB();
    ASSERT_GT(before, 0);
    GameSearch s = FindGames(user);
    const long grown = peakKiB() - before;
    EXPECT_EQ(describe(s.Games, tmp.path()), "pfx/" + wow + " | Lutris\n");
    // The bound is 64 MiB, in KiB as peakKiB() returns it; parsing even one of the large files
    // would go well past it.
    EXPECT_LT(grown, 64 * 1024) << "peak memory grew by " << grown << " KiB";
}

// One search at a time: the next turn stops the search before it, which then
// reads nothing more, while the new one runs in full.
TEST_F(FindGamesHome, NextSearchStopsTheOneBefore) {
    buildTree(tmp.path(), {game("home/.wine/" + wow)});
    SearchTurns turns;
    std::stop_token first = turns.next();
    // Taking the second turn is what stops the first; the test doesn't ask for a stop itself.
    std::stop_token second = turns.next();
    EXPECT_TRUE(first.stop_requested());
    EXPECT_FALSE(second.stop_requested());
    // The token is already stopped when the search starts, so the result is fixed: no folder
    // listed, no game, and both flags telling why.
    GameSearch stopped = FindGames(user, {}, first);
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_FALSE(stopped.Complete);
    EXPECT_EQ(stopped.FoldersListed, 0u);
    EXPECT_TRUE(stopped.Games.empty());
    GameSearch newest = FindGames(user, {}, second);
    EXPECT_FALSE(newest.Stopped);
    EXPECT_EQ(newest.Games.size(), 1u);
    // Ends the current turn without starting another, for when no new search is to follow.
    turns.stop();
    EXPECT_TRUE(second.stop_requested());
}

// A stop request ends the walk: every later call finds nothing.
TEST(FindGamesWalk, StopEndsTheWalk) {
    TempDir tmp;
    for (int i = 0; i < 50; ++i)
        writeFile(tmp / (std::string("f") + std::to_string(i)));
    std::stop_source source;
    BoundedWalk walk({}, source.get_token());
    // Before the stop the walk works as usual, so the empty answers below are due to the stop and
    // not to the folder.
    EXPECT_EQ(walk.list(tmp.path(), false).size(), 50u);
    source.request_stop();
    EXPECT_TRUE(walk.spent());
    // This folder was listed a moment ago and could be answered from memory, but after a stop even
    // that gives nothing.
    EXPECT_TRUE(walk.look(tmp.path(), false).empty());
    // The folder does exist; after a stop, false means "not looked at" and must not be taken for
    // "not there".
    EXPECT_FALSE(walk.isDir(tmp.path()));
}

TEST(FindGamesWalk, LookGivesAListingAgainWithoutReadingIt) {
    TempDir tmp;
    buildTree(tmp.path(), {"f:a/x", "f:a/y", "l:b>a"});
    BoundedWalk walk({});
    EXPECT_EQ(walk.look(tmp / "a", false).size(), 2u);
    // Folders are told apart by what they are and not by their path: b leads to a, so the
    // remembered listing is given back.
    EXPECT_EQ(walk.look(tmp / "b", false).size(), 2u) << "the same folder through a link";
    // list() is for walking and yields a folder once, which is what ends link loops. look() may be
    // repeated, so a check of a candidate can come back to a folder.
    EXPECT_TRUE(walk.list(tmp / "a", false).empty()) << "listed once";
    // Two entries for three successful or repeated visits: a listing that is given again costs no
    // budget.
    EXPECT_EQ(walk.entriesRead(), 2u);
    EXPECT_EQ(walk.foldersListed(), 1u);
}

namespace {
// Runs a search and packs its result into one string, the form that runAsNobody takes and returns.
// The last word tells whether the search was complete.
std::string searchAsNobody(const std::string& root) {
    GameSearch s = FindGames(foldersIn(root));
    return describe(s.Games, root) + (s.Complete ? "complete" : "cut short");
}
} // namespace

TEST_F(FindGamesHome, UnreadableFolderIsPassedOver) {
    // The refused folder is in the first launcher searched, the game in the last:
    // a search that gave up at the refusal finds nothing.
    const std::string locked = "home/.local/share/Steam/steamapps/compatdata/1000/pfx/drive_c";
    buildTree(tmp.path(), {"d:" + locked + "/Games", game("home/.wine/" + wow)});
    // Opens each folder on both paths to other users, from the leaf up to tmp: the path loses its
    // last part until it equals tmp. Otherwise the other user might not get through to the game.
    for (const std::string& leaf : {tmp / locked + "/Games", tmp / "home/.wine/" + wow + "/_classic_beta_/Interface"})
        for (std::string p = leaf; p != tmp.path(); p = p.substr(0, p.rfind('/')))
            ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    // Has to come after the loop, which sets this folder to 0755 as well.
    ASSERT_EQ(::chmod((tmp / locked).c_str(), 0), 0);
    // Done as another user because root may read a folder whatever its mode, and the refusal would
    // then not happen.
    std::string got = runAsNobody(searchAsNobody, tmp.path());
    EXPECT_EQ(got, "home/.wine/" + wow + " | Wine\ncomplete");
    // Restored so that the temporary folder can be cleared away afterwards by a user who isn't
    // root.
    ASSERT_EQ(::chmod((tmp / locked).c_str(), 0755), 0);
}

TEST_F(FindGamesHome, PseudoFileSystemsAreNeverListed) {
    BoundedWalk walk({});
    // The second argument lets the walk into network file systems that a launcher names; for /proc
    // and /sys it must make no difference.
    EXPECT_TRUE(walk.list("/proc", true).empty());
    EXPECT_TRUE(walk.list("/sys", true).empty());
    buildTree(tmp.path(), {"l:home/proc>/proc"});
    // Reaches /proc through a link in the home, so the check has to go by the file system the
    // folder is on and not by how the path begins.
    EXPECT_TRUE(walk.list(tmp / "home/proc/self", true).empty());
    EXPECT_FALSE(walk.list(tmp / "home", false).empty());
    // Just home counts; the refused folders were not listed and don't appear in the number.
    EXPECT_EQ(walk.foldersListed(), 1u);
    EXPECT_TRUE(walk.list(tmp / "home", false).empty()) << "a folder is listed once";
}

TEST(FindGamesWalk, NetworkFileSystemsOnlyWhenNamed) {
    // The numbers by which Linux identifies these file systems, as statfs reports them in f_type.
    const long nfs = 0x6969, cifs = 0xff534d42, fuse = 0x65735546, ext4 = 0xef53, proc = 0x9fa0;
    // Network and FUSE file systems may be slow or hang, so a broad scan stays out of them, but a
    // folder that a launcher names is still searched.
    for (long t : {nfs, cifs, fuse}) {
        EXPECT_TRUE(offLimits(t, false)) << std::hex << t;
        EXPECT_FALSE(offLimits(t, true)) << std::hex << t;
    }
    EXPECT_FALSE(offLimits(ext4, false));
    EXPECT_TRUE(offLimits(proc, true));
}

TEST(FindGamesWalk, LauncherFilesAreBounded) {
    TempDir tmp;
    BoundedWalk walk({});
    // One byte over the limit, the smallest size that must be refused. The file is turned down
    // whole and not cut to the limit.
    writeFile(tmp / "big.yml", std::string(maxSettingsFile + 1, 'x'));
    writeFile(tmp / "ok.yml", "game: {}\n");
    EXPECT_FALSE(walk.read(tmp / "big.yml", maxSettingsFile));
    EXPECT_EQ(walk.read(tmp / "ok.yml", maxSettingsFile).value_or(""), "game: {}\n");
    // This device never reaches an end, so a read that waited for one would not return.
    EXPECT_FALSE(walk.read("/dev/zero", maxSettingsFile));
    // Passed to the system as a C string, this path would end at the NUL byte and open ok.yml, a
    // file that exists. It must be refused before that.
    EXPECT_FALSE(walk.read(std::string(tmp / "ok.yml") + std::string(1, '\0') + "x", maxSettingsFile));
}

TEST(FindGamesWalk, FoldersFromTheEnvironment) {
    EnvGuard env;
    env.set("HOME", "/home/ann");
    // The XDG rules ask for absolute paths, so this one is ignored and the default below HOME
    // applies, while the absolute XDG_CONFIG_HOME is taken as given.
    env.set("XDG_DATA_HOME", "relative/data");
    env.set("XDG_CONFIG_HOME", "/cfg");
    env.set("WINEPREFIX", "/games/wine");
    UserFolders u = UserFolders::fromEnvironment();
    EXPECT_EQ(u.dataHome, "/home/ann/.local/share");
    EXPECT_EQ(u.configHome, "/cfg");
    EXPECT_EQ(u.winePrefix, "/games/wine");
}
