// A game controller on the page, headless: each button and direction, in
// each place it means something different, does what the keyboard's key
// does there, handed over frame by frame as the window hands it.
#include "controller_map.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

using namespace velmo;
using namespace velmo::testing;

namespace {

const std::string browseLabel = "Browse\xE2\x80\xA6", fileLabel = "Install from a file\xE2\x80\xA6";

std::shared_ptr<const Release> releaseWith(size_t entries) {
    auto r = std::make_shared<Release>();
    for (size_t i = 0; i < entries; ++i)
        r->Changes.push_back({std::string("c") + std::to_string(1000 + i), "2025-01-01T00:00:00Z",
                              std::string("Change number ") + std::to_string(i)});
    r->Commit = r->Changes[0].Commit;
    r->Date = r->Changes[0].Date;
    r->File = "VelmoUI-2025-01-01-" + r->Commit + ".zip";
    return r;
}

// The page's states the cases start from.
void editing(UI& ui) {  // every stop of the folder editor: editor, Browse…, Cancel, Install, Check, Install from a file…, list
    ui.cfg = {"/remembered/AddOns", "c1000", "f"};
    ui.installed = true;
    ui.editing = true;
    ui.resolved = "/typed/AddOns";
    ui.release = releaseWith(3);
}
void listed(UI& ui) {  // Change, Reinstall, Check for updates, Install from a file…, the list of 3
    ui.cfg = {"/remembered/AddOns", "c1000", "f"};
    ui.installed = true;
    ui.release = releaseWith(3);
}
void asking(UI& ui) {  // Change, Reinstall, Check for updates, Install from a file…, Install, Cancel, the list
    listed(ui);
    ui.chosen = std::make_shared<const Release>(*ui.release);
}
void downloading(UI& ui) {  // Stop is the one enabled button
    listed(ui);
    ui.busy = ui.downloading = true;
    ui.stopCtx = std::make_shared<Context>();
}

// What a press changed on the page.
struct Outcome {
    std::string ring;
    size_t entry;
    bool asking, editing, stopped;
    std::string text;
    bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Outcome& x) {
    return o << "{ring \"" << x.ring << "\", entry " << x.entry << (x.asking ? ", asking" : "")
             << (x.editing ? ", editing" : "") << (x.stopped ? ", stopped" : "") << ", text \"" << x.text << "\"}";
}

struct Case {
    const char* name;
    void (*state)(UI&);
    int tabs;      // Tab presses that bring the focus there
    int entryDowns;  // then Down presses inside the list
    Pad pad;
    PadKey key;  // the keyboard's key for the same (none: nothing happens)
    const char* ring;  // where the ring is after it
};

constexpr PadKey tab{ImGuiKey_Tab, false}, backTab{ImGuiKey_Tab, true}, none{};

const Case cases[] = {
    {"the first input shows the ring", editing, 0, 0, Pad::Down, tab, "Folder path"},
    {"Down: the next stop", editing, 1, 0, Pad::Down, tab, browseLabel.c_str()},
    {"Up: the stop before", editing, 2, 0, Pad::Up, backTab, "Folder path"},
    {"Right: the next button in the row", editing, 4, 0, Pad::Right, tab, "Check for updates"},
    {"Left: the button before in the row", editing, 5, 0, Pad::Left, backTab, "Install"},
    {"Right from the editor: its button", editing, 1, 0, Pad::Right, tab, browseLabel.c_str()},
    {"Left at the row's start: nothing", editing, 4, 0, Pad::Left, none, "Install"},
    {"Right at the row's end: nothing", editing, 5, 0, Pad::Right, none, "Check for updates"},
    {"sideways from a button alone on its line: nothing", listed, 1, 0, Pad::Right, none, "Change"},
    {"sideways in the list: nothing", listed, 5, 1, Pad::Left, none, "Change number 1"},
    {"Down inside the list: its next entry", listed, 5, 0, Pad::Down, {ImGuiKey_DownArrow, false}, "Change number 1"},
    {"Up inside the list: its entry before", listed, 5, 2, Pad::Up, {ImGuiKey_UpArrow, false}, "Change number 1"},
    {"Down at the list's last entry leaves it", listed, 5, 2, Pad::Down, tab, "Change"},
    {"Up at the list's first entry leaves it", listed, 5, 0, Pad::Up, backTab, fileLabel.c_str()},
    {"A presses the focused button", asking, 6, 0, Pad::Press, {ImGuiKey_Enter, false}, ""},  // its Cancel: gone with the question
    {"B cancels the question", asking, 2, 0, Pad::Back, {ImGuiKey_Escape, false}, "Reinstall"},
    {"B leaves the editor, keeping its text", editing, 1, 0, Pad::Back, tab, browseLabel.c_str()},
    {"busy: A presses Stop", downloading, 1, 0, Pad::Press, {ImGuiKey_Enter, false}, "Stop"},
    {"busy: Down goes only to what is enabled", downloading, 1, 0, Pad::Down, tab, "Change number 0"},
};

// Starts from the case's state and place, then does act.
Outcome run(const Case& c, const std::function<void(Harness&, UI&)>& act) {
    Harness h;
    auto ui = h.bareUI();
    c.state(*ui);
    ui->pathEd.text = "/typed";
    h.frame();
    for (int i = 0; i < c.tabs; ++i)
        h.press(ImGuiKey_Tab);
    for (int i = 0; i < c.entryDowns; ++i)
        h.press(ImGuiKey_DownArrow);
    act(h, *ui);
    h.settle();
    return {h.ring(), ui->list.focused, ui->chosen != nullptr, ui->editing, ui->stopCtx && ui->stopCtx->cancelled(),
            ui->pathEd.text};
}

// The press as the window hands it over: its key down for one frame, up before the next.
void pressPad(Harness& h, UI& ui, Pad pad) {
    PadPresses presses;
    presses.add(pad);
    for (int frames = 0; presses.beforeFrame(ui) && frames < 8; ++frames)
        h.frame();
    h.frame();
}

} // namespace

TEST(Controller, EachButtonAndDirectionDoesWhatTheKeyboardDoesThere) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome byPad = run(c, [&c](Harness& h, UI& ui) { pressPad(h, ui, c.pad); });
        const Outcome byKeys = run(c, [&c](Harness& h, UI&) {
            if (c.key.some())
                h.press(c.key.key, false, c.key.shift);
        });
        EXPECT_EQ(byPad, byKeys);
        EXPECT_EQ(byPad.ring, c.ring);
    }
}

TEST(Controller, TheTableGivesTheKeyboardsKeyForEachPlace) {
    // The same places read straight off the table: the key it picks is the case's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto ui = h.bareUI();
        c.state(*ui);
        h.frame();
        for (int i = 0; i < c.tabs; ++i)
            h.press(ImGuiKey_Tab);
        for (int i = 0; i < c.entryDowns; ++i)
            h.press(ImGuiKey_DownArrow);
        EXPECT_EQ(keyFor(c.pad, ui->focus), c.key);
    }
}

TEST(Controller, PressesWaitForFramesOfTheirOwnAndAFloodIsCut) {
    Harness h;
    auto ui = h.bareUI();
    editing(*ui);
    h.frame();
    PadPresses presses;
    for (int i = 0; i < 20; ++i)
        presses.add(Pad::Down);  // far more than frames could follow
    int frames = 0;
    while (presses.beforeFrame(*ui) && frames < 100) {
        h.frame();
        ++frames;
    }
    h.frame();
    // Four presses kept, each a frame with its key down and one with it up: the fourth stop.
    EXPECT_EQ(frames, 7);  // the last key goes up before whatever frame comes next
    EXPECT_EQ(h.ring(), "Install");
}
