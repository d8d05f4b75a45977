// The SDL window with its renderer and ImGui, and the event loop.
#pragma once

#include "result.h"

#include <functional>
#include <memory>

struct SDL_Window;

namespace velmo {

struct UI;
struct Theme;

class Window {
public:
    // Opens the window: title, 560 × 660 dp, at least 460 × 520 dp, resizable.
    static Result<std::unique_ptr<Window>> open();
    ~Window();

    float scale() const;
    // Asks for a frame; safe from any thread.
    void requestFrame();
    // Runs frames on events until the window is closed (no error) or the
    // window system fails (its error); afterFirstFrame once the first frame is shown.
    Error run(UI& ui, Theme& theme, const std::function<void()>& afterFirstFrame = {});

    // For the benchmark: handles the events queued now and draws the frames
    // they ask for, without waiting; closed tells whether the window was closed.
    Error pump(UI& ui, Theme& theme, bool& closed);
    // Frames drawn and shown so far.
    int framesShown() const;
    SDL_Window* sdl() const;

private:
    Window() = default;
    Error step(UI& ui, Theme& theme, bool wait, bool& closed, bool* idle = nullptr);
    Error takeEvents(bool& closed, bool pumped);
    Error drawFrame(UI& ui, Theme& theme);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
