// Runs the real page frame by frame without a GPU: an ImGui context with
// the real font atlas, a set display size and scale, scripted pointer and
// keyboard input, and the texts and buttons each frame drew.
#pragma once

#include "check.h"
#include "editor.h"
#include "folder.h"
#include "install_action.h"
#include "language_guard.h"
#include "page.h"
#include "search.h"
#include "start.h"
#include "theme.h"
#include "ui.h"
#include "widgets.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace velmo::testing {

// Button fills as they are drawn, written out rather than derived, so that a
// change in a look shows up in the tests that check it.
namespace looks {
inline constexpr Color disabledFill{0x2C, 0x2C, 0x2C, 0xA0};  // raised, translucent
inline constexpr Color raisedLit{0x46, 0x46, 0x46};          // raised, 1/8 toward white: hover or focus
} // namespace looks

// Polls pred until it holds, for at most bound; false when it never did.
[[nodiscard]] bool waitUntil(const std::function<bool()>& pred,
                             std::chrono::milliseconds bound = std::chrono::seconds(10));

// The threads the calling thread has started (each takes its name) that still run, the
// loopback service's aside (ServiceTest names them); the page's background tasks among them.
std::set<pid_t> threadsStartedHere();

// Pages are read back in English, whatever language the tests run under,
// unless the test chose one (a LanguageGuard around the harness).
class Harness {
    std::unique_ptr<LanguageGuard> english_ = LanguageGuard::anyActive() ? nullptr : std::make_unique<LanguageGuard>("en");

public:
    explicit Harness(float scale = 1, float widthDp = 560, float heightDp = 660);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Theme theme;
    std::atomic<int> redraws{0};
    std::function<void()> redrawHook() { return [this] { ++redraws; }; }

    // A record for drawing tests: no settings read, no task started.
    std::unique_ptr<UI> bareUI();
    void use(UI& ui) { ui_ = &ui; }

    // One frame; true when the page asks for another at once.
    bool frame();
    // Frames while the page asks for them, as the window draws them.
    void settle();
    const std::vector<Drawn>& drawn() const { return drawn_; }
    // The first text, button or editor of the last frame with this text.
    const Drawn* find(std::string_view text) const;
    const Drawn* findButton(std::string_view label) const;
    // The text drawn right after the given one (a labelled line's value).
    const Drawn* after(std::string_view text) const;
    // The same, for a test that goes on only when it is there: a missing one
    // fails the test with its name (an exception) instead of a crash.
    const Drawn& text(std::string_view text) const;
    const Drawn& button(std::string_view label) const;
    const Drawn& valueAfter(std::string_view text) const;

    // Pointer and keyboard. click() ends with the frame whose event phase takes the click.
    void moveTo(float x, float y);
    bool click(std::string_view label);
    void clickEditor();
    void type(std::string_view utf8);
    void press(int imguiKey, bool ctrl = false, bool shift = false);
    // A key held down over frames: keyDown() runs the frame that sees it go down.
    void keyDown(int imguiKey);
    void keyUp(int imguiKey);
    // The keyboard focus ring of the last frame: what it surrounds, or "".
    std::string ring() const;
    void wheel(float x, float y, float notches);
    // Presses the left button at one point, moves to another and releases there.
    void drag(float x0, float y0, float x1, float y1);

    // One frame that draws only w, in a box widthPx wide; returns what it drew.
    const std::vector<Drawn>& frameWith(const Widget& w, float widthPx);
    // The primary selection: what the page offered, or what a middle click pastes.
    std::string primary;

    // Polls the record under its lock until pred holds (10 s at most); false
    // when it never did, for the caller to fail with what it waited for.
    [[nodiscard]] bool waitFor(const std::function<bool(UI&)>& pred);
    // Before the record goes: waits until every background task started since
    // the harness was made has ended (its thread gone, so that its redraw
    // request after its last change has been made, too). Fails the test when
    // one still runs after 10 s.
    void waitForTasks();

    void resize(float widthDp, float heightDp);

    // What the last frame cut of the header and the panels above the list of
    // changes: anything not wholly inside the window, a line wider than its
    // box, a button narrower than its label and padding, an editor too narrow
    // for its hint, a text running into another (less than 4 dp
    // beside it). Each as a sentence naming it;
    // empty when nothing is cut.
    std::vector<std::string> cutOff() const;

private:
    std::set<pid_t> before_;  // threads started from the tests' thread before the harness: not its tasks
    ImGuiContext* ctx_ = nullptr;
    UI* ui_ = nullptr;
    float w_, h_;
    std::vector<Drawn> drawn_;
};

} // namespace velmo::testing
