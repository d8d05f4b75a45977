#include "window_identity.h"

#include "icon.h"
#include "identity.h"

#include <SDL.h>
#include <cstdlib>
#include <memory>
#include <stb_image.h>

namespace velmo {

namespace {
struct PixelsFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
} // namespace

void nameWindowClass() {
    // SDL reads these when it creates a window; docks group windows by them.
    setenv("SDL_VIDEO_X11_WMCLASS", resources::appId, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", resources::appId, 0);
}

void setWindowIcon(SDL_Window* win) {
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, PixelsFree> pixels(stbi_load_from_memory(
        resources::iconPng(), static_cast<int>(resources::iconPngSize()), &w, &h, &channels, 4));
    if (!pixels)
        return;
    std::unique_ptr<SDL_Surface, SurfaceFree> icon(
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.get(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32));
    if (icon)
        SDL_SetWindowIcon(win, icon.get());  // SDL keeps its own copy
}

} // namespace velmo
