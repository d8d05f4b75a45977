// One frame's draw lists as what will draw them: fills and glyphs for
// pixman, runs of triangles for SDL (the inside of a fan as a fill), each
// with its clip. Worked out once per frame and copied out of ImGui's
// buffers, so the frame can be drawn a rectangle at a time, hashed into the
// damage tiles, and held against the next frame when part of it moved.
#pragma once

#include <SDL_rect.h>
#include <algorithm>
#include <cstdint>
#include <imgui.h>
#include <vector>

struct SDL_Texture;

namespace velmo {

// SDL_HasIntersection's answer without a call through SDL's function table:
// a frame asks it for every operation and every rectangle drawn again.
inline bool overlaps(const SDL_Rect& a, const SDL_Rect& b) {
    return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
           b.y < a.y + a.h;
}

// SDL_IntersectRect's answer and rectangle, the same way without the call.
inline bool intersection(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect& out) {
    if (a.w <= 0 || a.h <= 0 || b.w <= 0 || b.h <= 0) {
        out.w = out.h = 0;
        return false;
    }
    out.x = std::max(a.x, b.x);
    out.w = std::min(a.x + a.w, b.x + b.w) - out.x;
    out.y = std::max(a.y, b.y);
    out.h = std::min(a.y + a.h, b.y + b.h) - out.y;
    return out.w > 0 && out.h > 0;
}

struct DrawOp {
    enum class Kind : uint8_t { Fill, Glyph, Triangles, Fan };
    Kind kind = Kind::Fill;
    SDL_Texture* tex = nullptr;  // Triangles: sampled from it (null: solid)
    ImU32 col = 0;               // Fill, Glyph, Fan
    SDL_Rect clip{};             // within the frame
    SDL_Rect box{};              // Fill, Glyph: the rectangle; Fan: the box the fan spans
    SDL_Rect core{};             // Fan: its inside, filled by pixman
    SDL_Rect reach{};            // the pixels it may write, within the clip
    int ax = 0, ay = 0;          // Glyph: where its coverage sits in the atlas
    uint32_t vtx = 0, vtxCount = 0, idx = 0, idxCount = 0;  // Triangles, Fan: in FrameOps
    int top = 0;                 // Triangles, Fan: the first pixel row of its vertices
    uint64_t shape = 0;          // Triangles, Fan: a hash of it relative to (0, top)
    bool offFrame = false;       // Triangles, Fan: a vertex left or above the frame
    bool opaque = false;         // Fill, Triangles without a texture, Fan: of opaque colours only
};

// What the fast paths may take over from SDL.
struct OpPaths {
    bool fast = false;              // false: every triangle to SDL, as SDL alone draws
    ImVec2 white{};                 // the atlas's white pixel
    SDL_Texture* atlas = nullptr;   // the font texture, and its size in pixels
    int atlasW = 0, atlasH = 0;
};

class FrameOps {
public:
    // The frame's draw lists, of a frame w × h pixels.
    void build(const ImDrawData& data, const OpPaths& paths, int w, int h);
    const std::vector<DrawOp>& ops() const { return ops_; }
    bool fast() const { return fast_; }  // built for the fast paths
    const ImDrawVert* vertices(const DrawOp& op) const { return verts_.data() + op.vtx; }
    const int* indices(const DrawOp& op) const { return idx_.data() + op.idx; }
    // Where the frame's glyphs stand: a key of what each shows with the two
    // glyphs before it (atlas places, colour, columns), in drawing order, and
    // by key the top row of the one glyph with it (or how many share it);
    // both answer once findGlyphRows() was called.
    struct GlyphRow {
        uint64_t key = 0;
        int row = 0;
        int count = 0;  // 0: an empty place in the index
    };
    void findGlyphRows();
    const std::vector<uint64_t>& glyphKeys() const { return glyphKeys_; }
    const GlyphRow* glyphRow(uint64_t key) const;
    // Which operations reach each tile of a grid of tile × tile pixels, in
    // drawing order; inTile answers once bucket(tile) was called (tile a
    // power of two).
    void bucket(int tile);
    const std::vector<uint32_t>& inTile(int tx, int ty) const { return tiles_[size_t(ty) * size_t(cols_) + size_t(tx)]; }

private:
    void command(const ImDrawList& list, const ImDrawCmd& cmd, const OpPaths& paths, const SDL_Rect& clip);
    void triangles(const ImDrawVert* v, const ImDrawIdx* idx, unsigned n, SDL_Texture* tex, bool plain,
                   const SDL_Rect& clip, bool fast);
    void finishTriangles(DrawOp& op);
    int w_ = 0, h_ = 0;
    bool fast_ = false;
    std::vector<DrawOp> ops_;
    std::vector<ImDrawVert> verts_;
    std::vector<int> idx_;
    std::vector<uint64_t> glyphKeys_;
    std::vector<GlyphRow> glyphIndex_;  // open addressing, a power of two long
    bool glyphsFound_ = false;
    int tile_ = 0, cols_ = 0;  // 0: not bucketed
    std::vector<std::vector<uint32_t>> tiles_;
};

// What op draws into band (a rectangle within one column of tiles),
// relative to the band's top row: two bands whose operations hash the same,
// in the same order, hold the same pixels, wherever they lie in their frames
// (rows a whole number apart draw alike, and off the frame's top or left
// only where they stand).
uint64_t bandHash(const DrawOp& op, const SDL_Rect& band);

// What op draws, for the damage tiles it reaches, where it stands; of a run
// of triangles, what all its triangles share (each adds its own vertices).
uint64_t tileHash(const DrawOp& op);

} // namespace velmo
