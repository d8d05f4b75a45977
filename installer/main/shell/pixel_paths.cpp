/*
 * Turns ImGui triangles that amount to axis-aligned rectangles into direct pixel writes. The two
 * recognisers, asQuad and fanCore, only read vertices and report a rectangle or refuse, leaving
 * refused shapes to the triangle rasteriser. Canvas then paints such rectangles and glyphs through
 * pixman. It must be attached to a surface first, and given an atlas before glyphs; until then its
 * drawing calls do nothing. It borrows the surface's pixels but owns its copy of the atlas.
 */
#include "pixel_paths.h"

#include "draw_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmo {

namespace {

// On a whole pixel of a frame of some size: asked of every quad of every frame.
bool whole(float f) { return std::fabs(f) < 32000.f && f == float(int(f)); }

pixman_format_code_t pixmanFormat(Uint32 sdl) {
    switch (sdl) {
    case SDL_PIXELFORMAT_ARGB8888: return PIXMAN_a8r8g8b8;
    case SDL_PIXELFORMAT_RGB888: return PIXMAN_x8r8g8b8;
    case SDL_PIXELFORMAT_ABGR8888: return PIXMAN_a8b8g8r8;
    case SDL_PIXELFORMAT_BGR888: return PIXMAN_x8b8g8r8;
    default: return pixman_format_code_t(0);
    }
}

// ImGui's packed colour: R in the low byte, A in the high one.
uint16_t channel(ImU32 col, int shift) { return uint16_t(((col >> shift) & 0xFF) * 0x101); }

} // namespace

bool asQuad(const ImDrawVert* v, const ImDrawIdx* idx, Quad& q) {
    // The indices must run like 0 1 2, 0 2 3: both triangles share the first and third corners, so
    // idx[5] is the fourth.
    if (idx[3] != idx[0] || idx[4] != idx[2])
        return false;
    const ImDrawVert &a = v[idx[0]], &b = v[idx[1]], &c = v[idx[2]], &d = v[idx[5]];
    if (a.col != b.col || a.col != c.col || a.col != d.col)
        return false;
    if (a.pos.y != b.pos.y || b.pos.x != c.pos.x || c.pos.y != d.pos.y || d.pos.x != a.pos.x)
        return false;
    if (a.uv.y != b.uv.y || b.uv.x != c.uv.x || c.uv.y != d.uv.y || d.uv.x != a.uv.x)
        return false;
    // The strict comparisons refuse empty and mirrored rectangles, so x1 > x0 and y1 > y0 hold in
    // every Quad.
    if (!(a.pos.x < c.pos.x && a.pos.y < c.pos.y) || !whole(a.pos.x) || !whole(a.pos.y) || !whole(c.pos.x) ||
        !whole(c.pos.y))
        return false;
    q = {int(a.pos.x), int(a.pos.y), int(c.pos.x), int(c.pos.y), a.uv.x, a.uv.y, c.uv.x, c.uv.y, a.col};
    return true;
}

bool fanCore(const ImDrawVert* v, const ImDrawIdx* idx, unsigned n, SDL_Rect& box, SDL_Rect& core) {
    if (n < 6)
        return false;
    // The polygon's corners in order: the apex, then each triangle's far corner.
    std::vector<ImVec2> pts{v[idx[0]].pos, v[idx[1]].pos};
    // Each triangle must start at the apex and continue from the previous one's last corner: 0 1
    // 2, 0 2 3 yields corners 0, 1, 2, 3. n must be a multiple of three.
    for (unsigned i = 0; i < n; i += 3) {
        if (idx[i] != idx[0] || (i > 0 && idx[i + 1] != idx[i - 1]))
            return false;
        pts.push_back(v[idx[i + 2]].pos);
    }
    float x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
    for (const ImVec2& p : pts) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    auto cross = [](ImVec2 a, ImVec2 b, float x, float y) { return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x); };
    // The winding comes from the first three corners, so the inside test works for either
    // direction. Points on an edge count as inside.
    const float turn = cross(pts[0], pts[1], pts[2].x, pts[2].y) > 0 ? 1.f : -1.f;
    auto inside = [&](float x, float y) {
        for (size_t k = 0; k < pts.size(); ++k)
            if (turn * cross(pts[k], pts[(k + 1) % pts.size()], x, y) < 0)
                return false;
        return true;
    };
    box = {int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1) - std::floor(x0)), int(std::ceil(y1) - std::floor(y0))};
    // Pixels dx and dy inside the box, and one more pixel of margin around them.
    auto coreWithin = [&](int dx, int dy) {
        // The polygon is convex, so testing four corners proves the whole rectangle. With box.x
        // 10, width 40 and dx 3, the test spans 12 to 48 and the core 13 to 47.
        const float cx0 = float(box.x + dx - 1), cy0 = float(box.y + dy - 1);
        const float cx1 = float(box.x + box.w - dx + 1), cy1 = float(box.y + box.h - dy + 1);
        if (!(inside(cx0, cy0) && inside(cx1, cy0) && inside(cx1, cy1) && inside(cx0, cy1)))
            return false;
        core = {box.x + dx, box.y + dy, box.w - 2 * dx, box.h - 2 * dy};
        return true;
    };
    // The smallest inset comes first, so the first fit is the largest core. At least 16 pixels
    // must remain each way: a 40 by 30 box stops at d = 7.
    for (int d = 1; 2 * d + 16 <= std::min(box.w, box.h); ++d)
        if (coreWithin(d, d))
            return true;
    // A long narrow shape, rounded across all its width (a scroll bar's
    // grab): the straight part between its round ends.
    const bool tall = box.h >= box.w;
    const int across = tall ? box.w : box.h, along = tall ? box.h : box.w;
    if (along < 4 * across || across < 6)
        return false;
    // For an 8 by 100 shape the side inset stays at 1 to 3 while the end inset may grow to 10,
    // enough to pass a round end of radius 4.
    for (int a = 1; a <= 3; ++a)
        for (int d = a; 2 * d + 16 <= along && d <= across + 2; ++d)
            if (tall ? coreWithin(a, d) : coreWithin(d, a))
                return true;
    return false;
}

bool Canvas::attach(SDL_Surface* s) {
    // Surfaces that need locking are refused because nothing here locks them. Dropping the old
    // image keeps later calls from drawing into stale pixels.
    if (!s || !pixmanFormat(s->format->format) || SDL_MUSTLOCK(s)) {
        dst_.reset();
        return false;
    }
    if (dst_ && s->pixels == pixels_ && s->w == w_ && s->h == h_ && s->pitch == pitch_ && s->format->format == format_)
        return true;
    pixels_ = s->pixels;
    w_ = s->w;
    h_ = s->h;
    pitch_ = s->pitch;
    format_ = s->format->format;
    dst_.reset(pixman_image_create_bits(pixmanFormat(format_), w_, h_, static_cast<uint32_t*>(pixels_), pitch_));
    return bool(dst_);
}

bool Canvas::setAtlas(const unsigned char* rgba, int w, int h) {
    // A width of 5 takes 2 words, 8 bytes a row. The padding stays zero, so the comparison below
    // sees only real differences.
    const int stride = (w + 3) / 4;  // in 32-bit words: pixman's rows are whole words
    std::vector<uint32_t> bits(size_t(stride) * size_t(h), 0);
    auto* bytes = reinterpret_cast<unsigned char*>(bits.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bytes[size_t(y) * size_t(stride) * 4 + size_t(x)] = rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3];
    if (atlas_ && w == atlasW_ && h == atlasH_ && bits == atlasBits_)
        return false;
    // The old image points into atlasBits_, so it goes before that buffer is replaced.
    atlas_.reset();
    atlasBits_ = std::move(bits);
    atlas_.reset(pixman_image_create_bits(PIXMAN_a8, w, h, atlasBits_.data(), stride * 4));
    atlasW_ = w;
    atlasH_ = h;
    return true;
}

pixman_image_t* Canvas::solid(ImU32 col) {
    auto it = solids_.find(col);
    if (it != solids_.end())
        return it->second.get();
    // Clearing frees every cached image, so a returned pointer is good only until the next call.
    if (solids_.size() > 64)
        solids_.clear();
    // Premultiplied, as pixman composites.
    const uint32_t a = (col >> 24) & 0xFF;
    // Red 255 at alpha 128 becomes 65535 * 128 / 255 = 32896, equal to the alpha channel's own
    // 16-bit value.
    auto pre = [a](uint16_t c) { return uint16_t(uint32_t(c) * a / 255); };
    pixman_color_t c{pre(channel(col, 0)), pre(channel(col, 8)), pre(channel(col, 16)), channel(col, 24)};
    PixmanImage img(pixman_image_create_solid_fill(&c));
    pixman_image_t* raw = img.get();
    solids_.emplace(col, std::move(img));
    return raw;
}

void Canvas::fill(const SDL_Rect& r, const SDL_Rect& clip, ImU32 col, bool blend) {
    SDL_Rect in;
    if (!dst_ || !intersection(r, clip, in))
        return;
    pixman_box32_t box{in.x, in.y, in.x + in.w, in.y + in.h};
    // An opaque colour hides what lies under it, so a plain write gives the blended result without
    // reading the destination.
    if (!blend || (col >> 24) == 0xFF) {
        pixman_color_t c{channel(col, 0), channel(col, 8), channel(col, 16), 0xFFFF};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, dst_.get(), &c, 1, &box);
        return;
    }
    pixman_image_composite32(PIXMAN_OP_OVER, solid(col), nullptr, dst_.get(), 0, 0, 0, 0, in.x, in.y, in.w, in.h);
}

void Canvas::glyph(const SDL_Rect& r, int ax, int ay, const SDL_Rect& clip, ImU32 col) {
    SDL_Rect in;
    if (!dst_ || !atlas_ || !intersection(r, clip, in))
        return;
    // The atlas offset moves with the clipped edge: r.x 10 clipped to start at 14 with ax 100
    // reads from column 104.
    pixman_image_composite32(PIXMAN_OP_OVER, solid(col), atlas_.get(), dst_.get(), 0, 0, ax + in.x - r.x,
                             ay + in.y - r.y, in.x, in.y, in.w, in.h);
}

void Canvas::moveRows(const SDL_Rect& r, int dy) {
    // A move reaching outside the pixels is dropped whole, not clipped.
    if (!dst_ || r.x < 0 || r.w <= 0 || r.x + r.w > w_ || std::min(r.y, r.y + dy) < 0 || std::max(r.y, r.y + dy) + r.h > h_)
        return;
    auto* bytes = static_cast<unsigned char*>(pixels_);
    const size_t row = size_t(r.w) * 4;
    for (int k = 0; k < r.h; ++k) {
        // With dy 2, row 0 takes row 2 before row 2 takes row 4; the opposite order would copy
        // rows already overwritten. As dy is not zero, source and target are different rows and
        // memcpy never overlaps.
        const int y = dy > 0 ? r.y + k : r.y + r.h - 1 - k;
        std::memcpy(bytes + size_t(y) * size_t(pitch_) + size_t(r.x) * 4,
                    bytes + size_t(y + dy) * size_t(pitch_) + size_t(r.x) * 4, row);
    }
}

} // namespace velmo
