#include "draw_ops.h"

#include "damage.h"
#include "pixel_paths.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velmo {

namespace {

// SDL's software renderer fills untextured triangles and rectangles far
// faster than it samples a texture, so runs of triangles of one colour that
// use only the atlas's white pixel (the inside of every rectangle and panel)
// go without it. Antialiasing fringes fade from one colour to another: SDL
// blends those properly only on the textured path, so they stay on it.
bool solid(const ImDrawVert* v, const ImDrawIdx* tri, ImVec2 white) {
    for (int k = 0; k < 3; ++k)
        if (v[tri[k]].uv.x != white.x || v[tri[k]].uv.y != white.y || v[tri[k]].col != v[tri[0]].col)
            return false;
    return true;
}

// A command's clip rectangle within the frame, in whole pixels; false when empty.
bool clipOf(const ImDrawCmd& cmd, int w, int h, SDL_Rect& clip) {
    const float x0 = std::max(cmd.ClipRect.x, 0.f), y0 = std::max(cmd.ClipRect.y, 0.f);
    const float x1 = std::min(cmd.ClipRect.z, float(w)), y1 = std::min(cmd.ClipRect.w, float(h));
    if (x1 <= x0 || y1 <= y0)
        return false;
    clip = {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    return clip.w > 0 && clip.h > 0;
}

uint64_t packed(int a, int b) { return uint64_t(uint32_t(a)) << 32 | uint32_t(b); }

// Whether f (a texture coordinate times the atlas's size) lies on a whole
// pixel of the atlas, and which. Rounded by hand: for every glyph of every
// frame, roundf is a call into libm.
bool atlasPixel(float f, float size, int& at) {
    if (!(f >= 0 && f <= size))
        return false;
    at = int(f + 0.5f);
    return std::fabs(f - float(at)) < 1e-3f;
}

SDL_Rect within(const SDL_Rect& r, const SDL_Rect& clip) {
    SDL_Rect out{0, 0, 0, 0};
    intersection(r, clip, out);
    return out;
}

} // namespace

void FrameOps::build(const ImDrawData& data, const OpPaths& paths, int w, int h) {
    w_ = w;
    h_ = h;
    fast_ = paths.fast;
    ops_.clear();
    verts_.clear();
    idx_.clear();
    for (int n = 0; n < data.CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
            SDL_Rect clip;
            if (!cmd.UserCallback && clipOf(cmd, w, h, clip))  // the page sets no callbacks
                command(*data.CmdLists[n], cmd, paths, clip);
        }
    glyphsFound_ = false;
    tile_ = 0;
}

void FrameOps::bucket(int tile) {
    if (tile_ == tile)
        return;
    tile_ = tile;
    cols_ = (w_ + tile - 1) / tile;
    tiles_.resize(size_t(cols_) * size_t((h_ + tile - 1) / tile));
    for (std::vector<uint32_t>& t : tiles_)
        t.clear();  // keeps what each held: the next frame needs about as much
    // A shift, not a division: four for each of a thousand operations, each
    // a division by a number the compiler does not know.
    const int shift = std::countr_zero(unsigned(tile));
    for (uint32_t n = 0; n < uint32_t(ops_.size()); ++n) {
        const SDL_Rect& r = ops_[n].reach;  // within the frame: not negative
        const int tx0 = r.x >> shift, tx1 = (r.x + r.w - 1) >> shift;
        for (int ty = r.y >> shift; ty <= (r.y + r.h - 1) >> shift; ++ty)
            for (int tx = tx0; tx <= tx1; ++tx)
                tiles_[size_t(ty) * size_t(cols_) + size_t(tx)].push_back(n);
    }
}

void FrameOps::findGlyphRows() {
    if (glyphsFound_)
        return;
    glyphsFound_ = true;
    glyphKeys_.clear();
    // Hashed, not sorted: a few thousand glyphs each frame. Room for every
    // operation being one, so the index is filled as the glyphs are found.
    size_t size = 16;
    while (size < 2 * ops_.size())
        size *= 2;
    glyphIndex_.assign(size, GlyphRow{});
    uint64_t before[2] = {0, 0};  // the last two glyphs' keys
    for (const DrawOp& op : ops_) {
        if (op.kind != DrawOp::Kind::Glyph) {
            before[0] = before[1] = 0;
            continue;
        }
        // With the two glyphs before it: a word in its place, rarely found twice in a frame.
        uint64_t self = mixHash(packed(op.ax, op.ay), packed(op.box.x, op.box.w));
        self = mixHash(self, packed(op.box.h, int(op.col)));
        const uint64_t key = mixHash(mixHash(self, before[0]), before[1]);
        glyphKeys_.push_back(key);
        size_t at = size_t(key) & (size - 1);
        while (glyphIndex_[at].count != 0 && glyphIndex_[at].key != key)
            at = (at + 1) & (size - 1);
        GlyphRow& g = glyphIndex_[at];
        g.key = key;
        g.row = op.box.y;
        ++g.count;
        before[1] = before[0];
        before[0] = self;
    }
}

const FrameOps::GlyphRow* FrameOps::glyphRow(uint64_t key) const {
    if (glyphIndex_.empty())
        return nullptr;
    const size_t size = glyphIndex_.size();
    for (size_t at = size_t(key) & (size - 1);; at = (at + 1) & (size - 1)) {
        const GlyphRow& g = glyphIndex_[at];
        if (g.count == 0)
            return nullptr;
        if (g.key == key)
            return &g;
    }
}

void FrameOps::command(const ImDrawList& list, const ImDrawCmd& cmd, const OpPaths& paths, const SDL_Rect& clip) {
    const ImDrawVert* v = list.VtxBuffer.Data + cmd.VtxOffset;
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    auto* tex = static_cast<SDL_Texture*>(cmd.GetTexID());
    const bool glyphs = paths.fast && tex == paths.atlas && paths.atlasW > 0;
    const float aw = float(paths.atlasW), ah = float(paths.atlasH);
    const ImVec2 white = paths.white;
    // Runs of solid and of textured triangles, in their order, for SDL;
    // rectangles and glyphs on whole pixels between them for pixman.
    unsigned start = 0, i = 0;
    bool plain = false;
    auto flush = [&] {
        if (i > start)
            triangles(v, idx + start, i - start, tex, plain, clip, paths.fast);
    };
    while (i < cmd.ElemCount) {
        Quad q;
        if (paths.fast && i + 6 <= cmd.ElemCount && asQuad(v, idx + i, q)) {
            const bool fill = q.u0 == white.x && q.v0 == white.y && q.u1 == white.x && q.v1 == white.y;
            const float ax = q.u0 * aw, ay = q.v0 * ah;
            int atX = 0, atY = 0;
            const bool glyph = !fill && glyphs && atlasPixel(ax, aw, atX) && atlasPixel(ay, ah, atY) &&
                               std::fabs((q.u1 - q.u0) * aw - float(q.x1 - q.x0)) < 1e-3f &&
                               std::fabs((q.v1 - q.v0) * ah - float(q.y1 - q.y0)) < 1e-3f;
            if (fill || glyph) {
                flush();
                const SDL_Rect box{q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0};
                SDL_Rect reach;
                if (intersection(box, clip, reach)) {  // built in place: a few thousand each frame
                    DrawOp& op = ops_.emplace_back();
                    op.kind = fill ? DrawOp::Kind::Fill : DrawOp::Kind::Glyph;
                    op.col = q.col;
                    op.opaque = fill && (q.col >> 24) == 0xFF;
                    op.clip = clip;
                    op.box = box;
                    op.reach = reach;
                    if (glyph) {
                        op.ax = atX;
                        op.ay = atY;
                    }
                }
                i += 6;
                start = i;
                continue;
            }
        }
        const bool p = solid(v, idx + i, white);
        if (i > start && p != plain) {
            flush();
            start = i;
        }
        plain = p;
        i += 3;
    }
    flush();
}

// A run of triangles, its vertices and indices copied: SDL checks every
// vertex it is handed, so it gets only those the run uses.
void FrameOps::triangles(const ImDrawVert* v, const ImDrawIdx* idx, unsigned n, SDL_Texture* tex, bool plain,
                         const SDL_Rect& clip, bool fast) {
    const ImDrawIdx lo = *std::min_element(idx, idx + n), hi = *std::max_element(idx, idx + n);
    DrawOp op;
    op.kind = DrawOp::Kind::Triangles;
    op.tex = plain ? nullptr : tex;
    op.clip = clip;
    op.vtx = uint32_t(verts_.size());
    op.vtxCount = uint32_t(hi - lo + 1);
    op.idx = uint32_t(idx_.size());
    op.idxCount = n;
    verts_.insert(verts_.end(), v + lo, v + hi + 1);
    for (unsigned k = 0; k < n; ++k)
        idx_.push_back(int(idx[k] - lo));
    op.opaque = fast && plain && std::all_of(v + lo, v + hi + 1, [](const ImDrawVert& p) { return (p.col >> 24) == 0xFF; });
    if (fast && plain && fanCore(v, idx, n, op.box, op.core)) {
        op.kind = DrawOp::Kind::Fan;
        op.col = v[idx[0]].col;
    }
    finishTriangles(op);
    if (op.reach.w > 0 && op.reach.h > 0)
        ops_.push_back(op);
}

void FrameOps::finishTriangles(DrawOp& op) {
    const ImDrawVert* v = vertices(op);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (uint32_t k = 0; k < op.vtxCount; ++k) {
        x0 = std::min(x0, v[k].pos.x);
        y0 = std::min(y0, v[k].pos.y);
        x1 = std::max(x1, v[k].pos.x);
        y1 = std::max(y1, v[k].pos.y);
    }
    if (!(x1 >= x0 && y1 >= y0) || std::fabs(y0) > 1e6f || std::fabs(x0) > 1e6f || std::fabs(x1) > 1e6f ||
        std::fabs(y1) > 1e6f)
        return;  // not a number, or nowhere near the frame: draws nothing here
    // A pixel either side: whatever rule rasterises the edges stays inside.
    const SDL_Rect bounds{int(std::floor(x0)) - 1, int(std::floor(y0)) - 1, int(std::ceil(x1) - std::floor(x0)) + 2,
                          int(std::ceil(y1) - std::floor(y0)) + 2};
    op.reach = within(bounds, op.clip);
    op.top = int(std::floor(y0));
    op.offFrame = x0 < 0 || y0 < 0;
    // Relative to its top row, exactly: a whole number of rows away the same
    // vertices draw the same pixels a whole number of rows away.
    uint64_t h = mixHash(uint64_t(op.kind), reinterpret_cast<uintptr_t>(op.tex));
    for (uint32_t k = 0; k < op.vtxCount; ++k) {
        h = mixHash(h, bitsOf(v[k].pos.x) << 32 | bitsOf(v[k].pos.y - float(op.top)));
        h = mixHash(h, bitsOf(v[k].uv.x) << 32 | bitsOf(v[k].uv.y));
        h = mixHash(h, v[k].col);
    }
    const int* ix = indices(op);
    for (uint32_t k = 0; k < op.idxCount; ++k)
        h = mixHash(h, uint64_t(ix[k]));
    op.shape = h;
}

uint64_t tileHash(const DrawOp& op) {
    uint64_t h = mixHash(packed(op.clip.x, op.clip.y), packed(op.clip.w, op.clip.h));
    h = mixHash(h, packed(int(op.kind), int(op.col)));
    if (op.kind != DrawOp::Kind::Fill && op.kind != DrawOp::Kind::Glyph)
        return mixHash(h, reinterpret_cast<uintptr_t>(op.tex));
    h = mixHash(h, packed(op.box.x, op.box.y));
    h = mixHash(h, packed(op.box.w, op.box.h));
    return mixHash(h, packed(op.ax, op.ay));
}

uint64_t bandHash(const DrawOp& op, const SDL_Rect& band) {
    // The clip matters only where it cuts the band.
    const int cx0 = std::max(op.clip.x, band.x), cx1 = std::min(op.clip.x + op.clip.w, band.x + band.w);
    const int cy0 = std::clamp(op.clip.y - band.y, 0, band.h);
    const int cy1 = std::clamp(op.clip.y + op.clip.h - band.y, 0, band.h);
    uint64_t h = mixHash(packed(int(op.kind), int(op.col)), packed(cx0, cx1));
    if (op.kind == DrawOp::Kind::Fill || op.kind == DrawOp::Kind::Glyph) {
        // Rows of one colour, or rows of the atlas: only those inside the band count.
        const int r0 = std::max({op.box.y, op.clip.y, band.y});
        const int r1 = std::min({op.box.y + op.box.h, op.clip.y + op.clip.h, band.y + band.h});
        h = mixHash(h, packed(op.box.x, op.box.w));
        h = mixHash(h, packed(r0 - band.y, r1 - band.y));
        return mixHash(h, packed(op.ax, op.kind == DrawOp::Kind::Glyph ? op.ay + r0 - op.box.y : 0));
    }
    // Off the frame's top or left SDL rounds toward zero, not down: only
    // where it stands does it draw what it drew.
    h = mixHash(h, packed(cy0, cy1));
    h = mixHash(h, op.shape);
    return mixHash(h, op.offFrame ? packed(op.top, band.y) : uint64_t(uint32_t(op.top - band.y)));
}

} // namespace velmo
