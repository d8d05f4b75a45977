// Draws ImGui's draw lists through SDL_Renderer. A page of text and a few
// rectangles needs no GPU driver: SDL's software renderer hands the pixels
// to the window system directly, and only where the window system has no
// such way (SDL2's native Wayland) does SDL's accelerated renderer draw.
// With the software renderer on a window surface, rectangles and glyphs go
// through pixman (pixel_paths.h), and only the parts of the window whose
// drawing changed are drawn and shown (damage.h); what only moved up or
// down (the list scrolled) is copied within the window's pixels instead of
// drawn again (moved_tiles.h).
#pragma once

#include "result.h"

#include <memory>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Rect;
struct ImDrawData;

namespace velmo {

class FrameOps;
struct OpPaths;

class Renderer {
public:
    // Call before the window is created: keeps SDL from putting the window's
    // own framebuffer on a GL texture.
    static void preferSoftware();
    // The software renderer, else the accelerated one. SDL_RENDER_DRIVER in
    // the environment wins over both.
    static Result<std::unique_ptr<Renderer>> open(SDL_Window* win);
    // Draws into the caller's surface through SDL's software renderer: with
    // the fast paths and damage, or (fast false) as SDL alone draws, every
    // frame whole. The surface outlives the renderer.
    static Result<std::unique_ptr<Renderer>> onSurface(SDL_Surface* s, bool fast);
    ~Renderer();

    SDL_Renderer* sdl() const { return r_.get(); }
    SDL_Window* window() const { return win_; }
    // The drawable's size in device pixels.
    void outputSize(int& w, int& h) const;
    // Takes the current ImGui font atlas as the font texture; call after each
    // atlas build. ImGui's own copy of the pixels is freed.
    Error uploadFonts();
    // The same from RGBA32 pixels of the caller's, which stay the caller's.
    Error loadFonts(const unsigned char* rgba, int w, int h);
    SDL_Texture* fontTexture() const { return font_.get(); }
    // Clears to the page background, draws, and shows the frame; on the
    // fast paths, only where the drawing changed since the last frame.
    void draw(const ImDrawData& data);
    // The window system lost what was shown (an expose): the next frame
    // shows all of it again.
    void exposed();
    // The next frame is drawn whole, as after a resize, which calls it (and
    // what the benchmark times).
    void invalidate();
    // Whether frames go through the fast paths (the software renderer on
    // pixels of a format they draw).
    bool fastPaths() const { return bool(fast_); }
    // How many damage tiles the last frame copied from elsewhere in the
    // window instead of drawing them (what scrolled).
    int tilesMoved() const { return tilesMoved_; }

private:
    struct DestroyRenderer {
        void operator()(SDL_Renderer* r) const;
    };
    struct DestroyTexture {
        void operator()(SDL_Texture* t) const;
    };
    struct Fast;
    Renderer();
    SDL_Surface* target() const;
    OpPaths paths(bool fast) const;
    // The frame's operations from the one numbered from on, clipped to within.
    void drawOps(const FrameOps& f, const SDL_Rect& within, uint32_t from = 0);
    bool drawFast(const ImDrawData& data);

    std::unique_ptr<SDL_Renderer, DestroyRenderer> r_;
    std::unique_ptr<SDL_Texture, DestroyTexture> font_;  // declared after r_: goes first
    SDL_Window* win_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the caller's, when not the window's
    bool software_ = false;           // SDL's software renderer, on the window or the caller's surface
    std::unique_ptr<Fast> fast_;      // null: SDL draws everything
    int tilesMoved_ = 0;
    // Hears the window's size changes while it is registered.
    struct SizeWatch {
        Renderer* r = nullptr;
        ~SizeWatch();
    };
    std::unique_ptr<SizeWatch> sizeWatch_;  // declared last: goes first
};

} // namespace velmo
