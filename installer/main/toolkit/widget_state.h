// The state that widgets keep from frame to frame: a button's click state,
// the one-line editor, the text selection, a list's scroll position and the
// keyboard focus. Each lives in the caller's record; the widgets only read and
// update it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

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
    bool dragMoved = false; // and it has moved: a press that stays put is a click
    bool barDragging = false;
    bool barHovered = false;
    float lastY = 0;
    size_t focused = 0;    // the entry the keyboard is on, while the list has the focus
    // The entries' heights as measured (negative: not yet), kept while what
    // they were measured for (the entries, width, scale and fonts) holds.
    std::vector<float> heights;
    std::vector<uint64_t> heightsFor;
    std::shared_ptr<const void> heightsOf;  // the entries measured, held so that their address is not reused
    // What the entries near the view drew, kept with their heights (widgets.h).
    std::vector<std::shared_ptr<struct DrawnPart>> parts;
};

// One focus stop as a frame laid it out.
struct FocusStop {
    const void* who = nullptr;
    float top = 0, bottom = 0;  // its extent down the page, device pixels
    bool editor = false;        // the one-line editor
    // A list: whether entries lie before and after the one the keyboard is on.
    bool entryAbove = false, entryBelow = false;
};

// Keyboard focus: the editor, an enabled button, or the what's-new list.
// Tab and Shift+Tab walk the editor and the enabled buttons in the order
// the last frame laid them out.
struct Focus {
    const void* on = nullptr;  // the focused Editor, Clickable or ListState
    bool visible = false;      // reached by the keyboard: the ring shows
    int requested = 0;         // frames left for ImGui to give the editor the keyboard
    bool settling = false;     // the editor took the keyboard in the last frame
    std::vector<FocusStop> order, last;  // this frame's stops, the last frame's
    const void* before = nullptr;        // the neighbours of `on` when it was last laid out
    const void* after = nullptr;
    // Tab (forward) or Shift+Tab over the last frame's stops.
    void step(bool back);
    // The focused stop as the last frame laid it out; nullptr when it was not among them.
    const FocusStop* current() const;
    // Whether the stop before (back) or after the focused one shares its line,
    // as buttons side by side in a row do.
    bool besideOnLine(bool back) const;
};

} // namespace velmo
