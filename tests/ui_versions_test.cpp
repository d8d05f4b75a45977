// Going back to an earlier version from the what's-new list: the entry's
// button under the pointer and the keyboard, the question before an older
// version goes in, its answers, and the guards while an install runs.
#include "config.h"
#include "envguard.h"
#include "fsops.h"
#include "harness.h"
#include "servicefixture.h"
#include "tree.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <imgui.h>

using namespace velmo;
using namespace velmo::testing;
using testservice::Endpoint;
using testservice::Fault;

namespace {

const std::string installThis = "Install this version";
constexpr size_t listed = 5;

// The sample list's entry i: its subject and its version's name.
std::string subject(size_t i) { return "Change number " + std::to_string(listed - i); }
// The newest entry is 0: nameOf(0) is dated 2025-01-06 and nameOf(4) 2025-01-02. The short id is
// the same throughout, so names differ by date alone; checks that must tell commits apart compare
// commits[i].id.
std::string nameOf(size_t i) { return "2025-01-0" + std::to_string(6 - i) + " \xC2\xB7 c0ffee0"; }
std::string downloading(size_t i) { return "Downloading " + nameOf(i) + "\xE2\x80\xA6"; }

} // namespace

class Versions : public ServiceTest {
protected:
    EnvGuard env;
    Harness h;
    // Declared after h so that it is destroyed first: open() gives it h's theme and redraw hook.
    // Null until open() runs.
    std::unique_ptr<UI> ui;
    std::vector<testservice::Commit> commits;

    void SetUp() override {
        ServiceTest::SetUp();
        client = std::make_unique<HttpClient>(HttpSettings{svc->host(), caFile(), 30'000});  // slow builds
        env.set("HOME", tmp / "home");
        env.unset("XDG_CONFIG_HOME");
        svc->setCommits(testservice::Service::sampleCommits(listed));
        commits = svc->commits();
        for (size_t i = 0; i < listed; ++i) {
            buildTree(version(i), {"f:VelmoUI.toc=version " + std::to_string(i), "f:only-in-" + std::to_string(i)});
            svc->setArchiveFolderFor(commits[i].id, version(i));
        }
    }
    void TearDown() override {
        if (ui) {
            EXPECT_TRUE(h.waitFor([](UI& u) { return !u.busy && !u.checking; })) << "an install or a check never ended";
            h.waitForTasks();
        }
        ServiceTest::TearDown();
    }
    std::string version(size_t i) const { return tmp / ("versions/" + std::to_string(i)); }
    std::string addons() const { return tmp / "home/game/AddOns"; }
    // The window opened on the newest version installed in addons().
    void openInstalled() {
        buildTree(addons() + "/VelmoUI", {"f:VelmoUI.toc=version 0", "f:only-in-0"});
        ASSERT_FALSE(Save(remembered(0)));
        open();
    }
    void open() {
        ui = newUI(&h.theme, client.get(), h.redrawHook());
        h.use(*ui);
        ASSERT_TRUE(h.waitFor([](UI& u) { return u.release && !u.checking; }));
        h.frame();
    }
    // What an install of version i leaves remembered: any but the newest is kept.
    Config remembered(size_t i, bool kept = true) const {
        return {addons(), commits[i].id, "VelmoUI-2025-01-0" + std::to_string(6 - i) + "-c0ffee0.zip",
                kept && i != 0 ? commits[i].id : ""};
    }
    // Another process (the timer, another window) installs version i while the window is open.
    void elsewhereInstalled(size_t i) {
        std::filesystem::remove_all(addons() + "/VelmoUI");
        buildTree(addons() + "/VelmoUI", {"f:VelmoUI.toc=version " + std::to_string(i), "f:only-in-" + std::to_string(i)});
        ASSERT_FALSE(Save(remembered(i, false)));
    }
    // The window opened on version i, installed as the newest was then.
    void openAt(size_t i) {
        if (ui) {  // the window before goes first
            ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy && !u.checking; }));
            h.waitForTasks();
        }
        std::filesystem::remove_all(addons() + "/VelmoUI");
        buildTree(addons() + "/VelmoUI", {"f:VelmoUI.toc=version " + std::to_string(i), "f:only-in-" + std::to_string(i)});
        ASSERT_FALSE(Save(remembered(i, false)));
        open();
    }
    // Puts the pointer on entry i's subject: its button shows there.
    void hover(size_t i) {
        const Drawn* s = h.find(subject(i));
        ASSERT_NE(s, nullptr) << subject(i) << " is not in view";
        h.moveTo(s->x + 2, s->y + s->h / 2);
    }
    // The button is drawn on entry i's row.
    void expectButtonOn(size_t i) {
        const Drawn* b = h.findButton(installThis);
        const Drawn* s = h.find(subject(i));
        ASSERT_TRUE(b && s);
        EXPECT_NEAR(b->y + b->h / 2, s->y + s->h / 2, s->h) << "the button is on another entry";
    }
    void clickOn(Drawn d) {  // a copy: the frames below replace what was drawn
        h.moveTo(d.x + d.w / 2, d.y + d.h / 2);
        ImGui::GetIO().MouseDown[0] = true;
        h.frame();
        ImGui::GetIO().MouseDown[0] = false;
        h.frame();
        h.frame();
    }
    void askFor(size_t i) {
        ASSERT_NO_FATAL_FAILURE(hover(i));
        ASSERT_NO_FATAL_FAILURE(expectButtonOn(i));
        ASSERT_TRUE(h.click(installThis));
    }
    void tabToTheList() {
        for (int i = 0; i < 10 && h.ring() != subject(0); ++i)
            h.press(ImGuiKey_Tab);
        ASSERT_EQ(h.ring(), subject(0)) << "Tab never reached the list";
    }
    // After an install: it took version i's archive, remembers it and left exactly its files.
    void expectInstalled(size_t i) {
        ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
        h.frame();
        EXPECT_EQ(ui->err, "");
        EXPECT_EQ(ui->status, "Installed " + nameOf(i) + ". Restart the game, or type /reload if it's running.");
        EXPECT_EQ(svc->lastTarget(Endpoint::Archive),
                  "/api/v4/projects/velmo%2Fvelmo-ui/repository/archive.zip?sha=" + commits[i].id + "&path=VelmoUI");
        EXPECT_EQ(LoadConfig(), remembered(i));
        EXPECT_EQ(ui->cfg, remembered(i));
        EXPECT_EQ(readTree(addons() + "/VelmoUI"), readTree(version(i)));
    }
    void expectNoQuestion() {
        EXPECT_EQ(ui->chosen, nullptr);
        for (const Drawn& d : h.drawn())
            EXPECT_EQ(d.text.rfind("Replace", 0), std::string::npos) << d.text;
        EXPECT_EQ(h.findButton("Cancel"), nullptr);
    }
};

// The third entry asked for by pointer or by keyboard: the question first, then exactly that commit.
TEST_F(Versions, AnOlderEntryAsksFirstThenInstallsExactlyThatCommit) {
    struct Way { const char* name; std::function<void()> ask; };
    const Way ways[] = {
        {"pointer: the entry's button", [&] { ASSERT_NO_FATAL_FAILURE(askFor(2)); }},
        {"keyboard: Tab, Down, Down, Enter",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabToTheList());
             EXPECT_NO_FATAL_FAILURE(expectButtonOn(0));
             h.press(ImGuiKey_DownArrow);
             h.press(ImGuiKey_DownArrow);
             EXPECT_EQ(h.ring(), subject(2));
             EXPECT_NO_FATAL_FAILURE(expectButtonOn(2));
             h.press(ImGuiKey_Enter);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NO_FATAL_FAILURE(openAt(0));
        const int downloads = svc->requests(Endpoint::Archive);
        ASSERT_NO_FATAL_FAILURE(way.ask());
        const Drawn* line = h.find("Replace " + nameOf(0) + " with " + nameOf(2) + "?");
        ASSERT_NE(line, nullptr) << "no question";
        const Drawn* replace = h.findButton("Replace");
        ASSERT_TRUE(replace && h.findButton("Cancel"));
        EXPECT_TRUE(replace->enabled);
        EXPECT_GT(replace->y, h.button("Reinstall").y) << "the question is not in the status panel";
        EXPECT_LT(replace->y, h.text("What's new").y) << "the question is not in the status panel";
        EXPECT_EQ(svc->requests(Endpoint::Archive), downloads) << "installed before the answer";

        ASSERT_TRUE(h.click("Replace"));
        EXPECT_TRUE(ui->busy);
        EXPECT_EQ(ui->status, downloading(2));
        EXPECT_NE(h.find(downloading(2)), nullptr);
        EXPECT_EQ(h.findButton("Replace"), nullptr);
        ASSERT_NO_FATAL_FAILURE(expectInstalled(2));
        // Shown as kept: two newer changes, the installed entry labelled.
        EXPECT_EQ(h.valueAfter("Installed").text, nameOf(2));
        EXPECT_NE(h.find("Kept at this version"), nullptr);
        EXPECT_NE(h.find("What's new \xC2\xB7 2 changes since yours"), nullptr);
        const Drawn& s = h.text(subject(2));
        bool labelled = false;
        for (const Drawn& d : h.drawn())
            labelled |= d.text == "Installed" && d.color == colors::okColor && std::abs(d.y - s.y) < s.h;
        EXPECT_TRUE(labelled) << "the installed entry has no label";
        EXPECT_TRUE(h.button("Update").enabled);  // the install button still offers the newest
    }
}

// The newest version needs no question, even when it is the one installed: the click downloads and
// installs it again.
TEST_F(Versions, TheNewestEntryIsTheInstallButton) {
    ASSERT_NO_FATAL_FAILURE(openInstalled());
    ASSERT_NO_FATAL_FAILURE(askFor(0));
    expectNoQuestion();
    EXPECT_TRUE(ui->busy);
    EXPECT_EQ(ui->status, downloading(0));
    ASSERT_NO_FATAL_FAILURE(expectInstalled(0));
}

TEST_F(Versions, CancelAndEscapeLeaveEverythingAsItWas) {
    ASSERT_NO_FATAL_FAILURE(openInstalled());
    // Takes in the whole AddOns folder, so that anything left beside VelmoUI would be noticed too.
    const Tree before = readTree(addons());
    struct Case { const char* name; std::function<void()> answer; };
    const Case cases[] = {
        {"Cancel", [&] { ASSERT_TRUE(h.click("Cancel")); }},
        {"Escape", [&] { h.press(ImGuiKey_Escape); }},
    };
    // Both answers run in one window, so the second round also shows that the question can be
    // asked again after Cancel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(askFor(3));
        ASSERT_NE(h.find("Replace " + nameOf(0) + " with " + nameOf(3) + "?"), nullptr) << "no question";
        c.answer();
        h.frame();
        expectNoQuestion();
        EXPECT_FALSE(ui->busy);
        EXPECT_EQ(ui->status, "");
        EXPECT_EQ(ui->err, "");
    }
    EXPECT_EQ(svc->requests(Endpoint::Archive), 0);
    EXPECT_EQ(LoadConfig(), remembered(0));
    EXPECT_EQ(readTree(addons()), before);
}

TEST_F(Versions, NothingWhileAnInstallRuns) {
    ASSERT_NO_FATAL_FAILURE(openInstalled());
    // The service takes the request but never finishes it, which keeps busy set until Stop is
    // clicked.
    fault(Endpoint::Archive, Fault::Hang);
    ASSERT_NO_FATAL_FAILURE(tabToTheList());
    h.press(ImGuiKey_DownArrow);
    {
        // Called outside a frame, so the test takes the UI's lock itself; the scope releases it
        // before the wait below.
        std::lock_guard<std::mutex> lk(ui->mu);
        install(*ui);  // as the install button starts one, leaving the list its focus
    }
    ASSERT_TRUE(waitUntil([&] { return svc->requests(Endpoint::Archive) == 1; })) << "the install never asked";
    h.frame();
    ASSERT_TRUE(ui->busy);

    ASSERT_EQ(h.ring(), subject(1)) << "the list lost the keyboard: Enter below would show nothing";
    h.press(ImGuiKey_Enter);  // the keyboard, on entry 1
    EXPECT_EQ(ui->chosen, nullptr) << "Enter chose a version while busy";
    ASSERT_NO_FATAL_FAILURE(hover(2));  // the pointer
    const Drawn* b = h.findButton(installThis);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->enabled);
    clickOn(*b);
    EXPECT_EQ(ui->chosen, nullptr) << "a click chose a version while busy";
    {
        std::lock_guard<std::mutex> lk(ui->mu);
        ui->versionEntry = 2;
        // Sets up the state directly, because a click on the disabled button cannot produce it.
        // The next frame must drop this click: if it were kept, it would act once the install
        // ended.
        ui->versionBtn.clicks = 1;  // came in while the button still looked enabled
    }
    h.frame();
    EXPECT_EQ(ui->versionBtn.clicks, 0);
    expectNoQuestion();
    EXPECT_EQ(ui->status, downloading(0));
    EXPECT_EQ(svc->requests(Endpoint::Archive), 1);

    ASSERT_TRUE(h.click("Stop"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    // Still one request: nothing chosen during the install was queued to start after it.
    EXPECT_EQ(svc->requests(Endpoint::Archive), 1);
    EXPECT_EQ(LoadConfig(), remembered(0));
}

TEST_F(Versions, NothingInstalledAsksToInstall) {
    makeDir(tmp / "home/Games/wow/_classic_beta_/Interface");
    ASSERT_NO_FATAL_FAILURE(open());
    h.clickEditor();
    h.type(tmp / "home/Games/wow");
    ASSERT_NO_FATAL_FAILURE(askFor(1));
    ASSERT_NE(h.find("Install " + nameOf(1) + "?"), nullptr) << "no question";
    EXPECT_EQ(h.findButton("Replace"), nullptr);
    const Drawn* yes = nullptr;  // the question's, after the install button
    for (const Drawn& d : h.drawn())
        if (d.kind == Drawn::Kind::Button && d.text == "Install")
            yes = &d;
    ASSERT_TRUE(yes && yes != h.findButton("Install")) << "the question has no Install";
    clickOn(*yes);
    EXPECT_EQ(ui->status, downloading(1));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    EXPECT_EQ(svc->lastTarget(Endpoint::Archive),
              "/api/v4/projects/velmo%2Fvelmo-ui/repository/archive.zip?sha=" + commits[1].id + "&path=VelmoUI");
    const std::string target = tmp / "home/Games/wow/_classic_beta_/Interface/AddOns";
    EXPECT_EQ(LoadConfig(), (Config{target, commits[1].id, "VelmoUI-2025-01-05-c0ffee0.zip", commits[1].id}));
    EXPECT_EQ(readTree(target + "/VelmoUI"), readTree(version(1)));
}

// A version chosen from the list is kept; the status panel says so and
// still offers the newest, whose install ends the keeping.
TEST_F(Versions, AChosenVersionIsKeptUntilUpdateInstallsTheNewest) {
    ASSERT_NO_FATAL_FAILURE(openInstalled());
    ASSERT_NO_FATAL_FAILURE(askFor(2));
    ASSERT_TRUE(h.click("Replace"));
    ASSERT_NO_FATAL_FAILURE(expectInstalled(2));
    EXPECT_EQ(LoadConfig().Kept, commits[2].id);
    EXPECT_NE(h.find("Kept at this version"), nullptr);
    EXPECT_EQ(h.find("Update available"), nullptr);
    EXPECT_NE(h.find("The newest, " + nameOf(0) +
                     ", is there. Updates by the timer or a launcher leave this version in place; Update installs "
                     "the newest."),
              nullptr);
    EXPECT_NE(h.find(subject(0)), nullptr) << "the newest entry is gone";
    const Drawn* update = h.findButton("Update");
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->enabled);

    ASSERT_TRUE(h.click("Update"));
    ASSERT_NO_FATAL_FAILURE(expectInstalled(0));
    EXPECT_EQ(LoadConfig().Kept, "");
    EXPECT_EQ(h.find("Kept at this version"), nullptr);
    EXPECT_NE(h.find("Up to date"), nullptr);
}

// Another process installed a newer version while the window was open: an
// install that would now go back does not run; the window shows what is
// there and asks first, as for any older version.
TEST_F(Versions, AnInstallOvertakenElsewhereAsksBeforeGoingBack) {
    struct Case {
        const char* name;
        std::function<void()> start;  // what the player does in the window
        size_t chosen;
    };
    const Case cases[] = {
        {"an older entry, answered before the timer ran",
         [&] {
             ASSERT_NO_FATAL_FAILURE(askFor(2));
             ASSERT_NE(h.find("Replace " + nameOf(3) + " with " + nameOf(2) + "?"), nullptr);
             ASSERT_NO_FATAL_FAILURE(elsewhereInstalled(0));
             ASSERT_TRUE(h.click("Replace"));
         },
         2},
        {"Update, with the list from before the timer ran",
         [&] {
             ASSERT_NO_FATAL_FAILURE(elsewhereInstalled(0));
             ASSERT_TRUE(h.click("Update"));
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window's list knows 1 as the newest in the second case: 0 came later.
        std::vector<testservice::Commit> before = commits;
        if (c.chosen == 1)
            before.erase(before.begin());
        svc->setCommits(before);
        ASSERT_NO_FATAL_FAILURE(openAt(3));
        svc->setCommits(commits);
        const int downloads = svc->requests(Endpoint::Archive);
        ASSERT_NO_FATAL_FAILURE(c.start());
        // The check the overtaken install starts marks itself only once it runs: waited for by its answer.
        ASSERT_TRUE(h.waitFor([&](UI& u) {
            return !u.busy && !u.checking && u.chosen && u.release && u.release->Commit == commits[0].id;
        })) << "no question, or the list was not checked again";
        h.frame();
        EXPECT_EQ(svc->requests(Endpoint::Archive), downloads) << "installed without asking";
        EXPECT_EQ(readTree(addons() + "/VelmoUI"), readTree(version(0)));
        EXPECT_EQ(LoadConfig(), remembered(0));
        EXPECT_NE(h.find("Replace " + nameOf(0) + " with " + nameOf(c.chosen) + "?"), nullptr) << "no question";
        EXPECT_EQ(h.after("Installed")->text, nameOf(0));
        EXPECT_EQ(h.after("Latest")->text, nameOf(0)) << "the list was not checked again";
        EXPECT_EQ(ui->err, "");

        ASSERT_TRUE(h.click("Replace"));
        ASSERT_NO_FATAL_FAILURE(expectInstalled(c.chosen));
    }
}

// The settings another process wrote are taken in when the window gets the
// focus and when it checks for updates.
TEST_F(Versions, SettingsWrittenElsewhereAreTakenIn) {
    struct Case {
        const char* name;
        std::function<void()> event;
    };
    const Case cases[] = {
        {"the window gets the focus", [&] { startTakeInSettings(*ui); }},
        {"Check for updates", [&] { ASSERT_TRUE(h.click("Check for updates")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openAt(3));
        ASSERT_NE(h.find("Update available"), nullptr);
        ASSERT_NO_FATAL_FAILURE(elsewhereInstalled(0));
        c.event();
        ASSERT_TRUE(h.waitFor([&](UI& u) { return u.cfg == remembered(0); })) << "not taken in";
        ASSERT_TRUE(h.waitFor([](UI& u) { return !u.checking; }));
        h.frame();
        EXPECT_EQ(h.after("Installed")->text, nameOf(0));
        EXPECT_NE(h.find("Up to date"), nullptr);
        EXPECT_EQ(h.find("Update available"), nullptr);
    }
}
