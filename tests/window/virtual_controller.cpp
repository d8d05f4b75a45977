/*
 * Lets a test drive SDL's virtual game controller through text commands read from an inherited
 * descriptor. A detached thread waits for SDL's joystick support, splits the input into lines and
 * carries them out in order on one Pad. After a change it polls until SDL reports the new state,
 * which relies on the program's own event loop updating SDL meanwhile.
 */
#include "virtual_controller.h"

#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace velmo::testing {

namespace {

// Polls until done holds, for at most 10 s; says so on stderr when it never did.
bool waitFor(const std::function<bool()>& done, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "virtual controller: %s never happened\n", what.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Pad {
    SDL_Joystick* joy = nullptr;
    // Kept because it stays with the device, while SDL's device indexes shift as others come and
    // go.
    SDL_JoystickID id = -1;
};

void perform(Pad& pad, const std::string& line) {
    std::istringstream in(line);
    std::string what;
    int which = 0, value = 0;
    in >> what >> which >> value;
    if (what == "attach" && !pad.joy) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        pad.joy = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        pad.id = pad.joy ? SDL_JoystickInstanceID(pad.joy) : -1;
        if (!pad.joy)
            std::fprintf(stderr, "virtual controller: %s\n", SDL_GetError());
        else
            waitFor([&] { return SDL_GameControllerFromInstanceID(pad.id) != nullptr; }, "opening it");
    } else if (what == "detach" && pad.joy) {
        SDL_JoystickClose(pad.joy);
        // Detaching takes a device index, so the current one is looked up by instance id.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == pad.id)
                SDL_JoystickDetachVirtual(i);
        pad = {};
    } else if (what == "button" && pad.joy) {
        SDL_JoystickSetVirtualButton(pad.joy, which, static_cast<Uint8>(value));
        // A virtual button's state shows only after SDL's next update. Without this wait, a
        // release right behind a press could overwrite it unseen.
        waitFor([&] { return SDL_JoystickGetButton(pad.joy, which) == value; }, line);
    } else if (what == "axis" && pad.joy) {
        SDL_JoystickSetVirtualAxis(pad.joy, which, static_cast<Sint16>(value));
        // The comparison uses the uncast number: 40000 would be stored as -25536 and wait out the
        // full 10 seconds.
        waitFor([&] { return SDL_JoystickGetAxis(pad.joy, which) == value; }, line);
    } else {
        std::fprintf(stderr, "virtual controller: can't do \"%s\"\n", line.c_str());
    }
}

void serve(int fd) {
    // The program starts SDL's joystick watch after its first frame.
    if (!waitFor([] { return SDL_WasInit(SDL_INIT_JOYSTICK) != 0; }, "the joystick watch"))
        return;
    Pad pad;
    std::string buffered;
    char chunk[256];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
        buffered.append(chunk, static_cast<size_t>(n));
        // One read may hold several lines or part of one: "detach\natt" performs detach and keeps
        // "att" for the next read.
        for (size_t eol; (eol = buffered.find('\n')) != std::string::npos; buffered.erase(0, eol + 1))
            perform(pad, buffered.substr(0, eol));
    }
}

} // namespace

void serveVirtualController() {
    const char* fd = std::getenv("VELMO_VIRTUAL_CONTROLLER_FD");
    if (fd)
        std::thread(serve, std::atoi(fd)).detach();
}

} // namespace velmo::testing
