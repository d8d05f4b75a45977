// What a game controller's buttons and directions mean on the page: the
// keyboard's keys, chosen by where the focus is. No SDL here; the devices
// are in controller.h.
#pragma once

#include <deque>

namespace velmo {

struct UI;
struct Focus;

// A controller's input, whatever its make.
enum class Pad { Up, Down, Left, Right, Press, Back };

// A key as the keyboard gives it: an ImGuiKey_ (older ImGui numbers Tab 0)
// and whether Shift is held; none by default.
struct PadKey {
    int key = -1;
    bool shift = false;
    bool some() const { return key >= 0; }
    bool operator==(const PadKey&) const = default;
};

// The key the keyboard would use for pad with the focus as the last frame
// laid the stops out; none where the controller's input means nothing.
PadKey keyFor(Pad pad, const Focus& focus);

// Presses on their way to the page, one frame each: the key goes down
// before a frame and up before the next, as a keystroke does.
class PadPresses {
public:
    void add(Pad pad);
    // No press waits: a repeat may come.
    bool idle() const { return waiting_.empty(); }
    // Before a frame: lets go of the key the last frame saw, or hands the
    // next press to ImGui as its key where the focus is now (read under
    // the record's lock; the ring shows from the first press). Returns
    // whether presses still wait for frames of their own.
    bool beforeFrame(UI& ui);

private:
    std::deque<Pad> waiting_;
    PadKey down_;  // handed to ImGui, up before the next frame
};

} // namespace velmo
