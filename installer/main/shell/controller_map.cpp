#include "controller_map.h"

#include "imgui_compat.h"
#include "ui.h"
#include "widget_state.h"

#include <imgui.h>
#include <mutex>

namespace velmo {

namespace {

// Where the focus is, as far as a controller's input cares.
enum class Spot {
    Anywhere,
    EntryBelow,  // on a list with an entry after the keyboard's one
    EntryAbove,  // on a list with an entry before it
    LineAfter,   // on a stop with another after it on its line (a row of buttons)
    LineBefore,  // on a stop with another before it on its line
    Editor,      // on the one-line editor
};

struct Route {
    Pad pad;
    Spot spot;
    PadKey key;
};

// The first route of the pad whose spot holds gives the key: the keyboard's
// way through the page, as a console's own interface moves.
constexpr Route routes[] = {
    {Pad::Down, Spot::EntryBelow, {ImGuiKey_DownArrow, false}},  // inside a list, leaving it at its ends
    {Pad::Down, Spot::Anywhere, {ImGuiKey_Tab, false}},
    {Pad::Up, Spot::EntryAbove, {ImGuiKey_UpArrow, false}},
    {Pad::Up, Spot::Anywhere, {ImGuiKey_Tab, true}},
    {Pad::Right, Spot::LineAfter, {ImGuiKey_Tab, false}},  // sideways only along a row
    {Pad::Left, Spot::LineBefore, {ImGuiKey_Tab, true}},
    {Pad::Press, Spot::Anywhere, {ImGuiKey_Enter, false}},
    {Pad::Back, Spot::Editor, {ImGuiKey_Tab, false}},  // leaves the editor; what was typed stays
    {Pad::Back, Spot::Anywhere, {ImGuiKey_Escape, false}},
};

constexpr size_t maxWaiting = 4;  // presses beyond, while frames lag, are dropped

bool holds(Spot spot, const Focus& focus) {
    const FocusStop* at = focus.current();
    switch (spot) {
    case Spot::Anywhere: return true;
    case Spot::EntryBelow: return at && at->entryBelow;
    case Spot::EntryAbove: return at && at->entryAbove;
    case Spot::LineAfter: return focus.besideOnLine(false);
    case Spot::LineBefore: return focus.besideOnLine(true);
    case Spot::Editor: return at && at->editor;
    }
    return false;
}

} // namespace

PadKey keyFor(Pad pad, const Focus& focus) {
    for (const Route& r : routes)
        if (r.pad == pad && holds(r.spot, focus))
            return r.key;
    return {};
}

void PadPresses::add(Pad pad) {
    if (waiting_.size() < maxWaiting)
        waiting_.push_back(pad);
}

bool PadPresses::beforeFrame(UI& ui) {
    if (down_.some()) {
        imguiSetKey(down_.key, false, down_.shift, false);
        down_ = {};
        return !waiting_.empty();
    }
    if (waiting_.empty())
        return false;
    const Pad pad = waiting_.front();
    waiting_.pop_front();
    {
        std::lock_guard<std::mutex> lk(ui.mu);
        ui.focus.visible = true;
        down_ = keyFor(pad, ui.focus);
    }
    if (!down_.some())
        return !waiting_.empty();
    imguiSetKey(down_.key, false, down_.shift, true);
    return true;  // its key goes up before the next frame
}

} // namespace velmo
