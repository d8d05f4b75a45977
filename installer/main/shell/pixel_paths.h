// The software renderer's fast paths for what the page mostly draws:
// rectangles of one colour become pixman fills and glyphs become pixman
// blits of the atlas's alpha, straight into the window's pixels. SDL's
// triangle rasteriser samples and blends every pixel on its own and costs
// many times more for the same result.
#pragma once

#include <SDL.h>
#include <imgui.h>
#include <memory>
#include <pixman.h>
#include <unordered_map>
#include <vector>

namespace velmo {

struct PixmanUnref {
    void operator()(pixman_image_t* i) const { pixman_image_unref(i); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanUnref>;

// Two triangles as ImGui writes a rectangle or a glyph: corners top-left,
// top-right, bottom-right, bottom-left, one colour, on whole pixels.
struct Quad {
    int x0, y0, x1, y1;
    float u0, v0, u1, v1;
    ImU32 col;
};
// Whether the six indices at idx make such a quad.
bool asQuad(const ImDrawVert* v, const ImDrawIdx* idx, Quad& q);

// A fan of triangles of one colour around one apex, as ImGui fills a convex
// shape (a rounded rectangle's inside): the rectangle inset evenly from its
// box that the fan covers with a pixel to spare, or of a long narrow shape
// the straight part between its ends. False when it is no fan or no such
// rectangle is worth it. Only the thin bands around it are left for
// the triangle rasteriser.
bool fanCore(const ImDrawVert* v, const ImDrawIdx* idx, unsigned n, SDL_Rect& box, SDL_Rect& core);

// Pixels of a surface seen through pixman.
class Canvas {
public:
    // Follows the surface (after a resize SDL hands out new pixels); false
    // where its pixel format is not one of the 32-bit ones this draws.
    bool attach(SDL_Surface* s);
    // The atlas's alpha, from its RGBA32 pixels (white with coverage in
    // alpha); false when it is the one held already.
    bool setAtlas(const unsigned char* rgba, int w, int h);
    bool hasAtlas() const { return bool(atlas_); }
    int atlasW() const { return atlasW_; }
    int atlasH() const { return atlasH_; }

    // A rectangle of one colour within clip: written as it is (blend false,
    // alpha dropped, as SDL's fill does) or blended over.
    void fill(const SDL_Rect& r, const SDL_Rect& clip, ImU32 col, bool blend);
    // The atlas from (ax, ay) as coverage of colour col over r, within clip.
    void glyph(const SDL_Rect& r, int ax, int ay, const SDL_Rect& clip, ImU32 col);
    // The pixels dy rows below r (above, when negative) copied into r, each
    // row read before it is written (r and its source lie within the pixels).
    void moveRows(const SDL_Rect& r, int dy);

private:
    pixman_image_t* solid(ImU32 col);

    PixmanImage dst_;
    void* pixels_ = nullptr;
    int w_ = 0, h_ = 0, pitch_ = 0;
    Uint32 format_ = 0;
    PixmanImage atlas_;
    std::vector<uint32_t> atlasBits_;  // the atlas image's pixels, held here
    int atlasW_ = 0, atlasH_ = 0;
    std::unordered_map<ImU32, PixmanImage> solids_;
};

} // namespace velmo
