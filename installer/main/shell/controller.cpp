#include "controller.h"

#include <cstdint>
#include <imgui.h>
#include <imgui_internal.h>  // whether the editor asked for text in the frame just laid out
#include <cstdlib>

namespace velmo {

namespace {

// The buttons that mean something, by position (A south, B east on every make).
struct ButtonRoute {
    SDL_GameControllerButton button;
    Pad pad;
};
constexpr ButtonRoute buttonRoutes[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, Pad::Up},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Pad::Down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Pad::Left},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Pad::Right},
    {SDL_CONTROLLER_BUTTON_A, Pad::Press},          {SDL_CONTROLLER_BUTTON_B, Pad::Back},
};

// The left stick leans in a direction past half its travel and lets go
// below a third of it, so that a resting or worn stick never moves the
// focus and one near the edge does not flicker.
constexpr int leanAt = 16384, letGoBelow = 10923;
// Held directions repeat as keys do: after a short delay, at a steady rate.
constexpr Uint32 repeatDelayMs = 400, repeatEveryMs = 125;
// SDL reads the controllers this often while one is plugged in; after a
// device appeared it looks this often, this many times (udev may take a
// moment before SDL can open it).
constexpr Uint32 readEveryMs = 16, lookEveryMs = 250;
constexpr int looksAfterADevice = 8;

bool isDirection(Pad p) { return p != Pad::Press && p != Pad::Back; }

bool controllerEvent(Uint32 type) {
    return (type >= SDL_JOYAXISMOTION && type < SDL_FINGERDOWN);  // joysticks' and controllers' events
}

// On SDL's timer thread: one tick of the hold the param names.
Uint32 tick(Uint32, void* param) {
    const auto packed = reinterpret_cast<std::uintptr_t>(param);
    SDL_Event e{};
    e.type = static_cast<Uint32>(packed >> 32);
    e.user.code = static_cast<Sint32>(packed & 0xFFFFFFFFu);
    SDL_PushEvent(&e);
    return repeatEveryMs;
}

// The direction the stick leans in now, given the one it leaned in.
std::optional<Pad> leaning(int x, int y, std::optional<Pad> was) {
    auto along = [x, y](Pad p) {
        switch (p) {
        case Pad::Left: return -x;
        case Pad::Right: return x;
        case Pad::Up: return -y;
        default: return y;
        }
    };
    if (was && along(*was) >= letGoBelow)
        return was;
    if (std::abs(x) < leanAt && std::abs(y) < leanAt)
        return std::nullopt;
    if (std::abs(x) > std::abs(y))
        return x > 0 ? Pad::Right : Pad::Left;
    return y > 0 ? Pad::Down : Pad::Up;
}

// On SDL's timer thread: wakes the window to read the controllers; 0 ends the timer.
Uint32 pollTick(Uint32, void* param) {
    auto* poll = static_cast<ControllerPoll*>(param);
    SDL_Event e{};
    e.type = poll->event;
    SDL_PushEvent(&e);
    if (poll->reading)
        return readEveryMs;
    return --poll->looksLeft > 0 ? lookEveryMs : 0;
}

} // namespace

Controllers::Controllers() = default;

Controllers::~Controllers() {
    devices_.reset();
    pollTimer_ = Timer();
    timer_ = Timer();
    pads_.clear();
}

void Controllers::afterFrame() {
    if (!watching_) {
        // Only SDL's joystick watch: it reports the joysticks there are and those plugged in later.
        watching_ = true;
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_TIMER) == 0) {
            tickEvent_ = SDL_RegisterEvents(3);
            poll_.event = tickEvent_ + 1;
            devicesEvent_ = tickEvent_ + 2;
            devices_ = std::make_unique<DeviceWatch>(devicesEvent_);
        }
    }
    // Steam's on-screen keyboard types only while SDL takes text input.
    const bool wanted = ImGui::GetCurrentContext()->WantTextInputNextFrame == 1;
    if (wanted && !SDL_IsTextInputActive())
        SDL_StartTextInput();
    else if (!wanted && SDL_IsTextInputActive() && SDL_HasScreenKeyboardSupport())
        SDL_StopTextInput();  // the screen keyboard goes; a desktop keeps SDL's text input on
}

bool Controllers::take(const SDL_Event& e, bool& due) {
    if (tickEvent_ && e.type == tickEvent_) {
        if (held_ && static_cast<Uint32>(e.user.code) == generation_ && presses_.idle()) {
            presses_.add(held_->pad);
            due = true;
        }
        return true;
    }
    if (poll_.event && e.type == poll_.event) {
        SDL_JoystickUpdate();  // its events come next in this batch
        return true;
    }
    if (devicesEvent_ && e.type == devicesEvent_) {
        lookAgain();
        return true;
    }
    if (!controllerEvent(e.type))
        return false;
    switch (e.type) {
    case SDL_JOYDEVICEADDED:
        if (!controllerSupport_) {
            // The first joystick: SDL's controller support with its database, which
            // reports the controllers there are as added.
            SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
            controllerSupport_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        }
        break;
    case SDL_CONTROLLERDEVICEADDED: opened(e.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: closed(e.cdevice.which); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (!pads_.count(e.cbutton.which))
            break;
        for (const ButtonRoute& r : buttonRoutes) {
            if (r.button != e.cbutton.button)
                continue;
            if (e.type == SDL_CONTROLLERBUTTONUP)
                up(e.cbutton.which, false, r.pad);
            else
                due = down(e.cbutton.which, false, r.pad) || due;
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (pads_.count(e.caxis.which))
            due = axis(e.caxis) || due;
        break;
    default: break;
    }
    return true;
}

void Controllers::opened(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex))
        return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (id < 0 || pads_.count(id))
        return;  // reported twice: when SDL's support started, and as it came
    if (SDL_GameController* c = SDL_GameControllerOpen(deviceIndex))
        pads_.emplace(id, c);
    if (!pads_.empty() && !poll_.reading.exchange(true))
        pollTimer_ = Timer(readEveryMs, pollTick, &poll_);
}

void Controllers::lookAgain() {
    SDL_JoystickUpdate();
    if (poll_.reading)
        return;
    const bool running = poll_.looksLeft.exchange(looksAfterADevice) > 0;
    if (!running)
        pollTimer_ = Timer(lookEveryMs, pollTick, &poll_);
}

void Controllers::closed(SDL_JoystickID which) {
    if (held_ && held_->which == which) {
        held_.reset();
        stopRepeat();
    }
    sticks_.erase(which);
    pads_.erase(which);
    if (pads_.empty()) {
        poll_.reading = false;  // the timer ends at its next tick
        poll_.looksLeft = 0;
    }
}

bool Controllers::axis(const SDL_ControllerAxisEvent& e) {
    if (e.axis != SDL_CONTROLLER_AXIS_LEFTX && e.axis != SDL_CONTROLLER_AXIS_LEFTY)
        return false;
    Stick& s = sticks_[e.which];
    (e.axis == SDL_CONTROLLER_AXIS_LEFTX ? s.x : s.y) = e.value;
    const std::optional<Pad> now = leaning(s.x, s.y, s.leaning);
    if (now == s.leaning)
        return false;
    if (s.leaning)
        up(e.which, true, *s.leaning);
    s.leaning = now;
    return now && down(e.which, true, *now);
}

bool Controllers::down(SDL_JoystickID which, bool stick, Pad pad) {
    presses_.add(pad);
    if (isDirection(pad)) {
        held_ = Held{which, stick, pad};
        startRepeat();
    }
    return true;
}

void Controllers::up(SDL_JoystickID which, bool stick, Pad pad) {
    if (held_ && held_->which == which && held_->stick == stick && held_->pad == pad) {
        held_.reset();
        stopRepeat();
    }
}

void Controllers::startRepeat() {
    ++generation_;
    const std::uintptr_t packed = (static_cast<std::uintptr_t>(tickEvent_) << 32) | generation_;
    timer_ = Timer(repeatDelayMs, tick, reinterpret_cast<void*>(packed));
}

void Controllers::stopRepeat() {
    ++generation_;
    timer_ = Timer();
}

} // namespace velmo
