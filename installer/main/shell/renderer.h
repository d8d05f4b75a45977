// Draws ImGui's draw lists through SDL_Renderer. A page of text and a few
// rectangles needs no GPU driver: SDL's software renderer hands the pixels
// to the window system directly, and only where the window system has no
// such way (SDL2's native Wayland) does SDL's accelerated renderer draw.
#pragma once

#include "result.h"

#include <memory>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct ImDrawData;

namespace velmo {

class Renderer {
public:
    // Call before the window is created: keeps SDL from putting the window's
    // own framebuffer on a GL texture.
    static void preferSoftware();
    // The software renderer, else the accelerated one. SDL_RENDER_DRIVER in
    // the environment wins over both.
    static Result<std::unique_ptr<Renderer>> open(SDL_Window* win);
    ~Renderer();

    SDL_Renderer* sdl() const { return r_.get(); }
    // The drawable's size in device pixels.
    void outputSize(int& w, int& h) const;
    // Takes the current ImGui font atlas as the font texture; call after each
    // atlas build. ImGui's own copy of the pixels is freed.
    Error uploadFonts();
    // Clears to the page background, draws, and shows the frame.
    void draw(const ImDrawData& data);

private:
    struct DestroyRenderer {
        void operator()(SDL_Renderer* r) const;
    };
    struct DestroyTexture {
        void operator()(SDL_Texture* t) const;
    };
    Renderer() = default;
    std::unique_ptr<SDL_Renderer, DestroyRenderer> r_;
    std::unique_ptr<SDL_Texture, DestroyTexture> font_;  // declared after r_: goes first
};

} // namespace velmo
