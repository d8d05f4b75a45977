// The window's state record, its one lock, and the operations on it.
#pragma once

#include "config.h"
#include "find_games.h"
#include "http.h"
#include "records.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

struct Theme;
class Frame;

// A button's click state, kept from frame to frame.
struct Clickable {
    int clicks = 0;        // clicks that arrived and were not asked for yet
    bool pressed = false;  // the pointer went down on the button
    bool hovered = false;
    // The event phase's one ask per frame: reports at most one click.
    bool clicked() {
        bool c = clicks > 0;
        clicks = 0;
        return c;
    }
};

// The page's one text selection, in one message at a time.
struct TextSelection {
    std::string id;    // which message; empty: none
    std::string text;  // the message as it was when the selection began
    size_t anchor = 0, caret = 0;  // byte offsets into text
    bool dragging = false;
    bool empty() const { return id.empty() || anchor == caret; }
    std::string selected() const;
};

// The one-line folder editor.
struct Editor {
    enum class Event { Change, Submit };
    std::string text;
    std::vector<Event> events;  // pending, read by the event phase
    bool setByProgram = false;  // the widget must take text and put the caret at setCaret
    int setCaret = 0;
    int caret = 0;              // the caret as last seen, in bytes
    std::string primaryPaste;   // a middle click's text, inserted at the caret within the frame
    // Sets the text from the program: no change event.
    void set(std::string t, int caretAt = 0) {
        text = std::move(t);
        setByProgram = true;
        setCaret = caretAt;
    }
};

// The what's-new list's scroll position: an entry and how far into it.
struct ListState {
    size_t first = 0;
    float offset = 0;      // pixels of the first entry above the top
    bool dragging = false; // content dragged with the pointer
    bool barDragging = false;
    bool barHovered = false;
    float lastY = 0;
};

// Keyboard focus: the editor, an enabled button, or the what's-new list.
// Tab and Shift+Tab walk the editor and the enabled buttons in the order
// the last frame laid them out.
struct Focus {
    const void* on = nullptr;  // the focused Editor, Clickable or ListState
    bool visible = false;      // reached by the keyboard: the ring shows
    int requested = 0;         // frames left for ImGui to give the editor the keyboard
    bool settling = false;     // the editor took the keyboard in the last frame
    std::vector<const void*> order, last;  // this frame's stops, the last frame's
    const void* before = nullptr;          // the neighbours of `on` when it was last laid out
    const void* after = nullptr;
    // Tab (forward) or Shift+Tab over the last frame's stops.
    void step(bool back);
};

struct UI {
    // Set before any other task exists, never changed.
    const Theme* th = nullptr;
    const HttpClient* client = nullptr;
    std::function<void()> redraw;  // asks the window for a frame; safe from any thread

    std::mutex mu;  // guards everything below
    Config cfg;
    bool installed = false;
    std::shared_ptr<const Release> release;
    bool checking = false;
    std::string fetchErr;
    bool busy = false;
    std::string status, err;
    // The install's download, while it can still be stopped.
    bool downloading = false;
    std::shared_ptr<Context> stopCtx;  // the install task holds it too; Stop cancels it
    Progress got;                      // the download's latest report
    Clickable stopBtn;
    bool editing = false;
    Editor pathEd;
    std::string resolved, pathErr;
    Clickable installBtn, checkBtn, browseBtn, changeBtn, cancelBtn;
    ListState list;
    TextSelection selection;
    float pageScroll = 0;  // pixels; only while the panels are taller than the window
    std::vector<FoundGame> found;       // game folders found on this computer
    std::vector<Clickable> foundBtns;   // one per found folder
    int searches = 0;                   // searches started; only the newest one's answer is taken
    int searching = 0;                  // searches still running
    Focus focus;

    // Derived; call with mu held.
    std::string target() const;
    bool canInstall() const;
    size_t newCount() const;
    // Whether input is waiting for the next frame's event phase.
    bool eventsPending() const;
};

// Runs fn under mu, then asks for a frame. Never call with mu held.
void later(UI& ui, const std::function<void()>& fn);

// Builds the record: loads the settings, probes the installed copy, and
// starts the first update check.
std::unique_ptr<UI> newUI(const Theme* th, const HttpClient* client, std::function<void()> redraw);

// One update check; blocks its thread.
void check(UI& ui);
// Runs fn on a new detached thread.
void startTask(std::function<void()> fn);

// Actions, run with mu held.
void validate(UI& ui);
void install(UI& ui);
// A download's amount in decimal megabytes: "3.4 MB", or "3.4 of 20.1 MB".
std::string amountText(const Progress& p);
// The folder dialog action; runs on its own thread.
void browse(UI& ui);
// Starts a search for game folders on a new thread; its answer comes through later.
void startSearch(UI& ui);
// A click on a found folder puts it into the editor, as a dialog pick does.
void pickFound(UI& ui);

// Drawing, with mu held.
void layout(UI& ui, Frame& f);
// One frame between ImGui::NewFrame and ImGui::Render: the page's full-size
// ImGui window, laid out under mu. Returns whether input waits for the next frame.
bool pageFrame(UI& ui, Frame& f);
std::string changesTitle(const UI& ui);
std::string displayPath(const std::string& p);
// Pasted text for the one-line editor: each line break becomes one space.
std::string oneLine(std::string_view text);

} // namespace velmo
