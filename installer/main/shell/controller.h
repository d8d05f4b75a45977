// Game controllers through SDL: any number, plugged in before or after the
// start, each mapped by SDL's controller database, their D-pads, left
// sticks and A and B buttons driving the page as the keyboard does
// (controller_map.h). A held direction repeats; the stick has a dead zone.
#pragma once

#include "controller_map.h"
#include "device_watch.h"

#include <SDL.h>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace velmo {

struct UI;

// When SDL's timer thread wakes the window to read the controllers: steadily
// while one is plugged in, otherwise a few looks after a device appeared.
struct ControllerPoll {
    Uint32 event = 0;
    std::atomic<bool> reading{false};
    std::atomic<int> looksLeft{0};
};

class Controllers {
public:
    Controllers();
    ~Controllers();
    Controllers(const Controllers&) = delete;
    Controllers& operator=(const Controllers&) = delete;

    // Takes SDL's events for controllers: devices coming and going, buttons,
    // sticks, and the repeat's ticks. Returns whether e was one of them, and
    // sets due when it pressed something. SDL's controller support (and its
    // database) is set up with the first joystick SDL reports; without one
    // nothing of it is loaded.
    bool take(const SDL_Event& e, bool& due);
    // Before a frame: hands the next press to the page (PadPresses). Returns
    // whether presses still wait for frames of their own.
    bool beforeFrame(UI& ui) { return presses_.beforeFrame(ui); }
    // After a frame: from the first one on, SDL watches for joysticks (so the
    // first frame waits for nothing of it); and the system's text input,
    // with a screen keyboard where SDL has one, follows whether the editor
    // takes text.
    void afterFrame();

private:
    struct Close {
        void operator()(SDL_GameController* c) const { SDL_GameControllerClose(c); }
    };
    // SDL's timer that pushes the repeat's ticks, removed with its owner.
    class Timer {
    public:
        Timer() = default;
        Timer(Uint32 delayMs, SDL_TimerCallback fn, void* param) : id_(SDL_AddTimer(delayMs, fn, param)) {}
        Timer(Timer&& o) noexcept : id_(o.id_) { o.id_ = 0; }
        Timer& operator=(Timer&& o) noexcept {
            std::swap(id_, o.id_);
            return *this;
        }
        ~Timer() {
            if (id_)
                SDL_RemoveTimer(id_);
        }

    private:
        SDL_TimerID id_ = 0;
    };
    struct Stick {
        int x = 0, y = 0;
        std::optional<Pad> leaning;  // the direction it is pushed past the dead zone
    };
    // The one direction held down, which repeats: its controller and whether the stick holds it.
    struct Held {
        SDL_JoystickID which;
        bool stick;
        Pad pad;
    };
    void opened(int deviceIndex);
    void closed(SDL_JoystickID which);
    bool axis(const SDL_ControllerAxisEvent& e);
    bool down(SDL_JoystickID which, bool stick, Pad pad);
    void up(SDL_JoystickID which, bool stick, Pad pad);
    void startRepeat();
    void stopRepeat();

    bool watching_ = false, controllerSupport_ = false;
    Uint32 tickEvent_ = 0;  // the repeat timer's event
    // SDL would read controllers every millisecond while the window waits;
    // they are read on a timer instead, and only while one is plugged in or
    // just after a device appeared: an idle window without one does nothing.
    ControllerPoll poll_;
    Timer pollTimer_;
    Uint32 devicesEvent_ = 0;
    std::unique_ptr<DeviceWatch> devices_;
    void lookAgain();
    std::map<SDL_JoystickID, std::unique_ptr<SDL_GameController, Close>> pads_;
    std::map<SDL_JoystickID, Stick> sticks_;
    std::optional<Held> held_;
    Timer timer_;
    Uint32 generation_ = 0;  // ticks of an earlier hold are stale
    PadPresses presses_;
};

} // namespace velmo
