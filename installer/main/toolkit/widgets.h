// A small layout helper on ImGui's drawing: widgets measure themselves
// within constraints, flexes place rigid and weighted children, and the
// building blocks every panel is made of.
#pragma once

#include "theme.h"
#include "widget_state.h"

#include <functional>
#include <imgui.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

// What the frame drew, for tests that read the page back.
struct Drawn {
    enum class Kind { Text, Button, Editor, Bar, Ring };
    Kind kind;
    std::string text;
    Color color;      // text colour
    Color fill;       // buttons: their fill as drawn (hover, focus and disabled looks included)
    float x, y, w, h; // device pixels
    bool enabled = true;
    float sizeSp = 0;
    std::vector<std::string> lines{};  // texts: as broken onto lines
};

// One frame's drawing target.
class Frame {
public:
    ImDrawList* dl = nullptr;
    const Theme* th = nullptr;
    float width = 0, height = 0;      // device pixels
    std::vector<Drawn>* trace = nullptr;  // set by tests
    // The window system's primary selection (X11's middle-click paste); unset where there is none.
    std::function<void(const std::string&)> setPrimary;
    std::function<std::string()> getPrimary;
    Focus* focus = nullptr;               // the keyboard focus, kept from frame to frame
    Glyphs missing;  // characters drawn that the atlas was not built for
    // A click arrived in this layout, after the event phase ran: the page is
    // laid out again for the event phase to take it.
    bool clickArrived = false;

    // Every drawn text goes through here, so that the atlas can grow to it.
    void need(TextSize s, std::string_view text) { th->lacking(s, text, missing); }
};

struct Vec {
    float x = 0, y = 0;
};

// Where and within what a widget lays out.
struct Ctx {
    Frame* f;
    Vec pos;             // top-left, device pixels
    Vec min, max;        // constraints
    bool draw = false;   // false: measure only
    bool disabled = false;
    const Theme& th() const { return *f->th; }
    float px(float dp) const { return f->th->px(dp); }
};

struct Dims {
    Vec size;
    float baseline = 0;  // from the top
};

using Widget = std::function<Dims(const Ctx&)>;

struct Child {
    Widget w;
    float weight = 0;  // 0: rigid
};
inline Child rigid(Widget w) { return {std::move(w), 0}; }
inline Child flexed(float weight, Widget w) { return {std::move(w), weight}; }

enum class Align { Start, Middle, Baseline };

// A flex along one axis; leftover main-axis space goes after the last child.
Dims flex(const Ctx& c, bool horizontal, Align align, const std::vector<Child>& kids);
inline Dims column(const Ctx& c, const std::vector<Child>& kids) { return flex(c, false, Align::Start, kids); }
// A horizontal flex, each child centred on the vertical axis.
inline Dims row(const Ctx& c, const std::vector<Child>& kids) { return flex(c, true, Align::Middle, kids); }

// Lays out w inside an inset (dp).
Dims inset(const Ctx& c, float top, float right, float bottom, float left, const Widget& w);

Child gap(float dp);
Child hgap(float dp);
// A label that wraps between words at the width it is given.
Widget text(Color color, TextSize size, std::string s);
// The same for a text that outlives the widget (a release's entries), not copied.
Widget textOf(Color color, TextSize size, const std::string& s);
// The same label, selectable with the pointer and copied with Ctrl+C; id
// tells the page's messages apart.
Widget selectableText(TextSelection& sel, std::string id, Color color, TextSize size, std::string s);
// Content inset by 14 dp on a rounded panelBg rectangle.
Dims panel(const Ctx& c, const Widget& content);
Widget button(Clickable& click, std::string label, bool primary, bool enabled);
// A compact button in 13 sp for inside a list entry; not a Tab stop of its
// own (its list is), so only the pointer presses it.
Widget smallButton(Clickable& click, std::string label, bool enabled);
// A cell at least minWidthDp wide holding w.
Widget minWidth(float minWidthDp, Widget w);

// Keyboard focus. A stop of the given size at c.pos registers itself in
// reading order when drawn and is told whether it has the focus; the ring
// shows only when the keyboard put the focus there.
bool focusStop(const Ctx& c, const void* who, Vec size, bool editor = false);
void focusRing(const Ctx& c, const void* who, Vec pos, Vec size, float radiusPx, const std::string& name);
// Pointer and keyboard on a clickable element of the given size at c.pos:
// hover, press, a release inside or Enter/Space on it while focused make one
// click. Registers a focus stop when live and focusable; returns whether it
// has the focus.
bool trackClick(Clickable& click, const Ctx& c, Vec size, bool live, bool focusable = true);
// A key of ImGuiKey_ went down in this frame (or repeats).
bool keyPressed(int imguiKey, bool repeat = false);

// What a part of the page drew, kept to be drawn again while what it was
// drawn from holds, also at another place (a list's entry as it scrolls).
struct DrawnPart {
    Vec at, size;          // where it was drawn, device pixels
    float baseline = 0;
    bool disabled = false;
    bool traced = false;   // its records for tests kept too
    std::vector<ImDrawVert> verts;
    std::vector<ImDrawIdx> idx;  // counted from its first vertex
    std::vector<Drawn> records;
};

// Draws w at c.pos and keeps what it drew in part, or copies what part holds
// when it was drawn at the same fractions of a pixel (ImGui would draw the
// same vertices, moved by whole pixels). Kept and copied only wholly inside
// the clip rectangle, where ImGui leaves nothing out, and only what went into
// one draw command (texts and fills, no clip or texture of its own).
Dims drawKept(const Ctx& c, std::shared_ptr<DrawnPart>& part, const Widget& w);

// Helpers for widgets with their own drawing.
void fillRect(const Ctx& c, Vec pos, Vec size, Color color, float radiusPx);
Vec clampTo(const Ctx& c, Vec v);
// Keeps d in the frame's trace, for tests, when c draws.
void record(const Ctx& c, Drawn d);
// The pointer is over the box of size at pos.
bool pointerOver(Vec pos, Vec size);

} // namespace velmo
