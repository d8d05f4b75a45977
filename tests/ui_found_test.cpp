// The folder panel's "Found on this computer" list: drawing, one-click
// choices, and the search behind it.
#include "envguard.h"
#include "harness.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <functional>

using namespace velmo;
using namespace velmo::testing;

namespace {
const std::string title = "Found on this computer";
}

// Members are built in the order declared and destroyed in reverse, so ui, which comes from h, is
// gone before h is.
class FoundList : public ::testing::Test {
protected:
    TempDir tmp;
    EnvGuard env;
    Harness h;
    std::unique_ptr<UI> ui = h.bareUI();
    std::string steamGame, wineGame;

    // Points HOME into the temporary folder and clears the other variables, so the search test
    // meets just the games made here, whatever the real environment holds.
    void SetUp() override {
        env.set("HOME", tmp / "home");
        env.unset("XDG_DATA_HOME");
        env.unset("XDG_CONFIG_HOME");
        env.unset("WINEPREFIX");
        steamGame = tmp / "home/.local/share/Steam/steamapps/compatdata/9/pfx/drive_c/Program Files (x86)/World of Warcraft";
        wineGame = tmp / "home/.wine/drive_c/Games/WoW";
        // The two games use different subfolders, _classic_beta_ and _classic_, so a resolved path
        // shows which one was picked. AddOns itself is not created, yet the tests expect paths
        // that end in it.
        makeDir(steamGame + "/_classic_beta_/Interface");
        makeDir(wineGame + "/_classic_/Interface");
        ui->editing = true;
    }
    // Runs before the fixture's members are destroyed, so background tasks finish while ui and tmp
    // still exist.
    void TearDown() override { h.waitForTasks(); }
    // Fills the list by hand, so the drawing tests need no search. foundBtns is sized to match the
    // two entries, and the frame draws them so that they can be looked up and clicked.
    void found() {
        ui->found = {{steamGame, "Steam (Proton)"}, {wineGame, "Wine"}};
        ui->foundBtns.resize(2);
        h.frame();
    }
    // Swaps the home prefix for "~": home + "/.wine/drive_c/Games/WoW" becomes
    // "~/.wine/drive_c/Games/WoW". p must start with the home path, as only its length is cut off.
    std::string shown(const std::string& p) { return "~" + p.substr((tmp / "home").size()); }
};

TEST_F(FoundList, AbsentWhenNothingWasFoundOrOutsideEditing) {
    h.frame();
    EXPECT_EQ(h.find(title), nullptr);
    found();
    EXPECT_NE(h.find(title), nullptr);
    // Both entries are still in ui->found, so the list must vanish because editing ended, not
    // because it is empty.
    ui->editing = false;
    ui->cfg.AddOns = "/remembered/AddOns";
    h.frame();
    EXPECT_EQ(h.find(title), nullptr);
    EXPECT_EQ(h.findButton(shown(steamGame)), nullptr);
}

TEST_F(FoundList, EachFolderUnderTheMessageLineWithItsLauncher) {
    found();
    const Drawn* heading = h.find(title);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->color, colors::muted);
    EXPECT_EQ(heading->sizeSp, 13);
    const Drawn* help = nullptr;
    for (const Drawn& d : h.drawn())
        if (d.text.rfind("WoW Forever runs in a Wine prefix", 0) == 0)
            help = &d;
    ASSERT_NE(help, nullptr);
    // y grows downwards, so y + h is an item's bottom edge; the strict comparison also rejects
    // items that merely touch.
    EXPECT_GT(heading->y, help->y + help->h);
    const Drawn* first = h.findButton(shown(steamGame));
    const Drawn* second = h.findButton(shown(wineGame));
    ASSERT_TRUE(first && second);
    EXPECT_GT(first->y, heading->y);
    EXPECT_GT(second->y, first->y + first->h);
    EXPECT_TRUE(first->enabled);
    EXPECT_EQ(h.text("Steam (Proton)").color, colors::muted);
    EXPECT_EQ(h.text("Wine").color, colors::muted);
    // The status panel moves down to make room; nothing overlaps.
    EXPECT_GT(h.text("Installed").y, second->y + second->h);
}

TEST_F(FoundList, OneClickSetsTheEditorAsADialogPickDoes) {
    found();
    ASSERT_TRUE(h.click(shown(steamGame)));
    EXPECT_EQ(ui->pathEd.text, steamGame);
    EXPECT_TRUE(ui->pathEd.events.empty());
    EXPECT_EQ(ui->resolved, steamGame + "/_classic_beta_/Interface/AddOns");
    EXPECT_NE(h.find("Velmo UI goes into " + shown(steamGame) + "/_classic_beta_/Interface/AddOns"), nullptr);
    // The list must survive the first pick, and a second pick replaces it.
    ASSERT_TRUE(h.click(shown(wineGame)));
    EXPECT_EQ(ui->resolved, wineGame + "/_classic_/Interface/AddOns");
}

TEST_F(FoundList, TabReachesEachFolderAfterTheEditorRowAndEnterPicksIt) {
    found();
    std::vector<std::string> order;
    // The fourth Tab leaves the focus on the Wine entry, which the fill check and Enter below rely
    // on.
    for (int i = 0; i < 4; ++i) {
        h.press(ImGuiKey_Tab);
        order.push_back(h.ring());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Folder path", "Browse\xE2\x80\xA6", shown(steamGame), shown(wineGame)}));
    EXPECT_EQ(h.button(shown(wineGame)).fill, colors::raised);  // focused looks like hovered
    h.press(ImGuiKey_Enter);
    h.frame();
    EXPECT_EQ(ui->pathEd.text, wineGame);
    EXPECT_EQ(ui->resolved, wineGame + "/_classic_/Interface/AddOns");
}

TEST_F(FoundList, NoChoiceWhileInstalling) {
    found();
    ui->busy = true;
    h.frame();
    ASSERT_NE(h.findButton(shown(steamGame)), nullptr);
    EXPECT_FALSE(h.button(shown(steamGame)).enabled);
    // The click's result is ignored: what counts is that the editor stays empty.
    h.click(shown(steamGame));
    EXPECT_EQ(ui->pathEd.text, "");
}

TEST_F(FoundList, SearchAtStartAndOnEveryChange) {
    startSearch(*ui);  // as the record is built, before any other task
    ASSERT_TRUE(h.waitFor([](UI& u) { return u.searching == 0; }));
    h.frame();
    ASSERT_EQ(ui->found.size(), 2u);
    EXPECT_EQ(ui->found[0], (FoundGame{steamGame, "Steam (Proton)"}));
    EXPECT_EQ(ui->found[1], (FoundGame{wineGame, "Wine"}));
    EXPECT_NE(h.findButton(shown(wineGame)), nullptr);
    EXPECT_GT(h.redraws.load(), 0);

    // A game that appears later is found on the next "Change".
    std::string more = tmp / "home/.local/share/bottles/bottles/b/drive_c/WoW";
    makeDir(more + "/_classic_beta_/Interface");
    // With editing off and a folder remembered, the panel offers "Change", whose click starts
    // another search.
    ui->editing = false;
    ui->cfg.AddOns = "/remembered/AddOns";
    h.frame();
    ASSERT_TRUE(h.click("Change"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return u.searching == 0; }));
    h.frame();
    ASSERT_EQ(ui->found.size(), 3u);
    // The new game lands between the other two, so the order is Steam, Bottles, Wine and not the
    // order of discovery.
    EXPECT_EQ(ui->found[1], (FoundGame{more, "Bottles"}));
    EXPECT_NE(h.findButton(shown(more)), nullptr);
}

// A folder whose install was cut off between the swap's two renames gets its
// add-on back as soon as it becomes the target, however it was chosen.
TEST_F(FoundList, AChosenFolderIsPutRightAfterACutOffInstall) {
    struct Way {
        const char* name;
        std::string addons;  // one folder each: a recovery holds its folder's lock while it runs
        // A failed ASSERT inside one of these lambdas leaves just the lambda; the check of
        // ui->resolved after the call is what stops the test.
        std::function<void()> choose;
    };
    const std::vector<Way> ways = {
        {"found and clicked", steamGame + "/_classic_beta_/Interface/AddOns",
         [&] { ASSERT_TRUE(h.click(shown(steamGame))); }},
        {"typed", wineGame + "/_classic_/Interface/AddOns",
         [&] {
             // The first way leaves its path in the editor, so it is emptied before typing.
             ui->pathEd.set("");
             h.frame();
             h.clickEditor();
             h.type(wineGame);
         }},
    };
    found();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The leftover must exist before the folder is chosen, since choosing it is what triggers
        // the recovery. No VelmoUI folder is made, as after the first rename alone.
        writeFile(way.addons + "/.velmoui-old-17/VelmoUI.toc", "## Title: Velmo UI\n");
        writeFile(way.addons + "/.velmoui-old-17/core.lua", "-- the user's only copy\n");
        way.choose();
        ASSERT_EQ(ui->resolved, way.addons);
        // Recovery runs in the background, so its result is polled for. The .toc is then read once
        // without waiting, so it must be in place by the time core.lua is.
        EXPECT_TRUE(waitUntil([&] { return readFile(way.addons + "/VelmoUI/core.lua") == "-- the user's only copy\n"; }))
            << "the set-aside copy was not put back within 10 s";
        EXPECT_EQ(readFile(way.addons + "/VelmoUI/VelmoUI.toc"), "## Title: Velmo UI\n");
    }
}
