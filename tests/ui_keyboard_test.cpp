// The keyboard: focus stops and their ring, pressing buttons with keys,
// Escape in the editor, and scrolling the what's-new list.
#include "envguard.h"
#include "fsops.h"
#include "harness.h"
#include "servicefixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <thread>
#include <utility>

using namespace velmo;
using namespace velmo::testing;
using testservice::Endpoint;

namespace {

const std::string browseLabel = "Browse\xE2\x80\xA6";

std::shared_ptr<const Release> releaseWith(size_t entries) {
    auto r = std::make_shared<Release>();
    for (size_t i = 0; i < entries; ++i)
        r->Changes.push_back({"c" + std::to_string(1000 + i), "2025-01-01T00:00:00Z", "Change number " + std::to_string(i)});
    r->Commit = r->Changes[0].Commit;
    r->Date = r->Changes[0].Date;
    r->File = "VelmoUI-2025-01-01-" + r->Commit + ".zip";
    return r;
}

bool editorActive() { return ImGui::GetActiveID() != 0; }

} // namespace

class Keyboard : public ::testing::Test {
protected:
    Harness h;
    std::unique_ptr<UI> ui = h.bareUI();
    void SetUp() override {
        // Editing with a remembered folder and a resolved one: every stop is there.
        ui->cfg = {"/remembered/AddOns", "c1000", "f"};
        ui->installed = true;
        ui->editing = true;
        ui->resolved = "/typed/AddOns";
        ui->release = releaseWith(3);
        h.frame();
    }
    void TearDown() override { h.waitForTasks(); }  // "Change" starts a search for game folders
    void tab(bool back = false) { h.press(ImGuiKey_Tab, false, back); }
};

TEST_F(Keyboard, TabWalksTheEditorAndEnabledButtonsInReadingOrder) {
    EXPECT_EQ(h.ring(), "");
    // The what's-new list is one stop, its ring on the entry the keyboard is on.
    const std::vector<std::string> order = {"Folder path", browseLabel, "Cancel", "Install", "Check for updates",
                                            "Install from a file\xE2\x80\xA6", "Change number 0"};
    for (size_t i = 0; i <= order.size() * 2; ++i) {
        tab();
        EXPECT_EQ(h.ring(), order[i % order.size()]) << "Tab " << i + 1;
        EXPECT_EQ(editorActive(), i % order.size() == 0) << "Tab " << i + 1;
    }
    tab(true);  // from the editor back to the list, then the last button
    EXPECT_EQ(h.ring(), "Change number 0");
    tab(true);
    EXPECT_EQ(h.ring(), "Install from a file\xE2\x80\xA6");

    // Disabled buttons are no stops: while busy the editor and the list are
    // left, and Tab goes on from the gone button's neighbour.
    ui->busy = true;
    h.frame();
    tab();
    EXPECT_EQ(h.ring(), "Change number 0");
    tab();
    EXPECT_EQ(h.ring(), "Folder path");
    tab();
    EXPECT_EQ(h.ring(), "Change number 0");
}

TEST_F(Keyboard, TypingGoesWhereTheFocusIs) {
    tab();
    h.type("/a");
    EXPECT_EQ(ui->pathEd.text, "/a");
    tab();
    EXPECT_EQ(h.ring(), browseLabel);
    h.type("b");  // a button has the focus: the editor takes nothing
    EXPECT_EQ(ui->pathEd.text, "/a");
    tab(true);  // back in the editor with its text selected, as desktop entries take Tab
    h.press(ImGuiKey_End);
    h.type("c");
    EXPECT_EQ(ui->pathEd.text, "/ac");
}

TEST_F(Keyboard, TheRingShowsOnlyForKeyboardFocus) {
    tab();
    tab();
    EXPECT_EQ(h.ring(), browseLabel);
    // The focused button also shows the hover highlight; a pointer press hides the ring.
    EXPECT_EQ(h.button(browseLabel).fill, looks::raisedLit);
    h.moveTo(300, 630);
    ImGui::GetIO().MouseDown[0] = true;
    h.frame();
    ImGui::GetIO().MouseDown[0] = false;
    h.frame();
    EXPECT_EQ(h.ring(), "");
    // A button pressed with the pointer takes the focus, without a ring; Tab goes on from it.
    ASSERT_TRUE(h.click("Cancel"));
    EXPECT_FALSE(ui->editing);
    EXPECT_EQ(h.ring(), "");
    tab();
    EXPECT_EQ(h.ring(), "Reinstall");  // "Cancel" is gone: on from where it stood
}

TEST_F(Keyboard, EnterAndSpacePressTheFocusedButton) {
    tab();
    tab();
    tab();
    ASSERT_EQ(h.ring(), "Cancel");
    h.press(ImGuiKey_Enter);
    EXPECT_FALSE(ui->editing);
    // "Change" by the keyboard: back to editing, the editor focused.
    tab();
    ASSERT_EQ(h.ring(), "Reinstall");
    tab(true);
    ASSERT_EQ(h.ring(), "Change");
    h.press(ImGuiKey_Space);
    EXPECT_TRUE(ui->editing);
    EXPECT_EQ(ui->pathEd.text, "/remembered/AddOns");
    h.frame();
    EXPECT_TRUE(editorActive());
    h.type("x");
    EXPECT_EQ(ui->pathEd.text, "x");  // focused by the program: the text was selected, typing replaces it
}

TEST_F(Keyboard, AKeyPressIsAClickThatTheGuardsStillJudge) {
    tab(true);
    tab(true);
    tab(true);
    tab(true);
    ASSERT_EQ(h.ring(), "Install");
    // The key goes down while the button is enabled; before the event phase
    // of the next frame an install starts elsewhere.
    h.keyDown(ImGuiKey_Space);
    h.keyUp(ImGuiKey_Space);
    EXPECT_EQ(ui->installBtn.clicks, 1);
    ui->busy = true;
    h.frame();
    EXPECT_EQ(ui->status, "");  // install never ran
}

TEST_F(Keyboard, HoldingTheKeyIsOnePress) {
    tab(true);
    tab(true);
    tab(true);
    tab(true);
    ASSERT_EQ(h.ring(), "Install");
    // A second held down, well past the key repeat's delay. Each frame's press
    // is taken off the button before the next event phase would install.
    const int frames = 60;
    ASSERT_LT(ImGui::GetIO().KeyRepeatDelay + 4 * ImGui::GetIO().KeyRepeatRate, frames / 60.f)
        << "the hold would end before the key repeats";
    int presses = 0;
    h.keyDown(ImGuiKey_Enter);
    for (int i = 0; i < frames; ++i) {
        presses += std::exchange(ui->installBtn.clicks, 0);
        h.frame();
    }
    h.keyUp(ImGuiKey_Enter);
    presses += std::exchange(ui->installBtn.clicks, 0);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(ui->status, "");
}

TEST_F(Keyboard, EscapeKeepsTheEditorsText) {
    tab();
    h.type("/typed/path");
    h.press(ImGuiKey_Escape);
    EXPECT_EQ(ui->pathEd.text, "/typed/path");
    EXPECT_TRUE(editorActive());
    h.type("/more");  // the caret stayed at the end
    EXPECT_EQ(ui->pathEd.text, "/typed/path/more");
    // A picked folder set while editing survives Escape too.
    ui->pathEd.set("/picked");
    h.frame();
    h.press(ImGuiKey_Escape);
    EXPECT_EQ(ui->pathEd.text, "/picked");
}

class ListKeys : public ::testing::Test {
protected:
    Harness h;
    std::unique_ptr<UI> ui = h.bareUI();
    const Drawn* title = nullptr;
    void SetUp() override {
        ui->cfg = {"/remembered/AddOns", "c1000", "f"};
        ui->installed = true;
        ui->release = releaseWith(40);
        h.frame();
    }
    float listY() { return h.text("What's new").y + 60; }
    bool shows(size_t entry) { return h.find("Change number " + std::to_string(entry)) != nullptr; }
};

TEST_F(ListKeys, ScrollWhileThePointerIsOverTheList) {
    ASSERT_TRUE(shows(0));
    ASSERT_FALSE(shows(39));
    h.moveTo(200, listY());
    h.press(ImGuiKey_DownArrow);
    EXPECT_TRUE(ui->list.first > 0 || ui->list.offset > 0);
    h.press(ImGuiKey_UpArrow);
    EXPECT_EQ(ui->list.first, 0u);
    EXPECT_EQ(ui->list.offset, 0);
    h.press(ImGuiKey_PageDown);
    EXPECT_FALSE(shows(0));
    size_t afterPage = ui->list.first;
    EXPECT_GT(afterPage, 3u);
    h.press(ImGuiKey_PageUp);
    EXPECT_TRUE(shows(0));
    h.press(ImGuiKey_End);
    EXPECT_TRUE(shows(39));
    EXPECT_FALSE(shows(0));
    h.press(ImGuiKey_Home);
    EXPECT_TRUE(shows(0));
    EXPECT_EQ(ui->list.first, 0u);
    EXPECT_EQ(ui->list.offset, 0);
}

TEST_F(ListKeys, KeysFollowThePointerOrAPressInTheList) {
    h.moveTo(200, 40);  // over the header
    h.press(ImGuiKey_End);
    EXPECT_TRUE(shows(0));
    // A press in the list gives it the focus; the keys then work from anywhere.
    h.moveTo(200, listY());
    ImGui::GetIO().MouseDown[0] = true;
    h.frame();
    ImGui::GetIO().MouseDown[0] = false;
    h.frame();
    h.moveTo(200, 40);
    h.press(ImGuiKey_End);
    EXPECT_TRUE(shows(39));
}

TEST_F(ListKeys, TheEditorKeepsItsKeys) {
    ui->editing = true;
    h.frame();
    h.clickEditor();
    h.type("/x");
    h.moveTo(200, listY());
    h.press(ImGuiKey_End);
    h.press(ImGuiKey_PageDown);
    EXPECT_TRUE(shows(0));
    EXPECT_EQ(ui->list.offset, 0);
}

// The editor has the focus from the first frames of a first start.
class StartFocus : public ServiceTest {
protected:
    EnvGuard env;
    Harness h;
};

TEST_F(StartFocus, APasteLandsInTheEditorAtOnce) {
    env.set("HOME", tmp / "home");
    env.unset("XDG_CONFIG_HOME");
    auto ui = newUI(&h.theme, client.get(), h.redrawHook());
    h.use(*ui);
    ASSERT_TRUE(ui->editing);
    h.settle();  // the frames the window draws at start, before any input
    static std::string clip;
    clip = "/pasted/folder";
    ImGui::GetIO().GetClipboardTextFn = [](void*) { return clip.c_str(); };
    h.press(ImGuiKey_V, true);
    EXPECT_EQ(ui->pathEd.text, "/pasted/folder");
    EXPECT_EQ(ui->pathErr, "That folder doesn't exist.");
    EXPECT_EQ(h.ring(), "");  // focus from the start is not keyboard focus
    ASSERT_TRUE(h.waitFor([](UI& u) { return u.release && !u.checking; }));
    h.waitForTasks();
}
