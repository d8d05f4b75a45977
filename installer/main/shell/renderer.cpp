#include "renderer.h"

#include "damage.h"
#include "draw_ops.h"
#include "moved_tiles.h"
#include "frame_signal.h"
#include "pixel_paths.h"
#include "theme.h"
#include "translate.h"

#include <SDL.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <imgui.h>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace velmo {

struct Renderer::Fast {
    Canvas canvas;
    Damage damage;
    FrameOps now, last;  // this frame's operations, and those of the last frame shown
    bool showAll = true;  // the next frame shows every pixel, changed or not
    void* pixels = nullptr;  // the pixels the last frame was drawn into
};

void Renderer::DestroyRenderer::operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
void Renderer::DestroyTexture::operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

void Renderer::preferSoftware() {
    // A hint, so SDL_FRAMEBUFFER_ACCELERATION in the environment still wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

namespace {

// A new size means a new window surface, whose pixels may sit at the old
// one's address (X11 maps a new shared framebuffer there) and whose size may
// be the last frame's again when the window went there and back between two
// frames: neither the address nor the size tells, so the size event does.
// Called as SDL queues each event, on whichever thread queues it; window
// events are queued by the thread that draws.
int watchSize(void* watch, SDL_Event* e) {
    auto* r = static_cast<Renderer*>(watch);
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
        e->window.windowID == SDL_GetWindowID(r->window()))
        r->invalidate();
    return 1;
}

} // namespace

Renderer::SizeWatch::~SizeWatch() { SDL_DelEventWatch(watchSize, r); }

Result<std::unique_ptr<Renderer>> Renderer::open(SDL_Window* win) {
    std::unique_ptr<Renderer> out(new Renderer());
    // With index -1 SDL takes SDL_RENDER_DRIVER first; the flags choose only
    // when that is unset. The software renderer fails where the window has
    // no framebuffer of its own, and the accelerated one takes over.
    out->r_.reset(SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE));
    if (!out->r_)
        out->r_.reset(SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED));
    if (!out->r_)
        return Error(joinedText(tr("can't draw in the window"), SDL_GetError()));
    out->win_ = win;
    SDL_RendererInfo info{};
    out->software_ = SDL_GetRendererInfo(out->r_.get(), &info) == 0 && std::strcmp(info.name, "software") == 0;
    // SDL's software renderer draws into the window's surface: the fast paths
    // draw there too and hand SDL only the changed parts to show.
    if (out->software_) {
        auto fast = std::make_unique<Fast>();
        if (fast->canvas.attach(SDL_GetWindowSurface(win)))
            out->fast_ = std::move(fast);
    }
    if (out->fast_) {
        SDL_AddEventWatch(watchSize, out.get());
        out->sizeWatch_.reset(new SizeWatch{out.get()});
    }
    return out;
}

Result<std::unique_ptr<Renderer>> Renderer::onSurface(SDL_Surface* s, bool fast) {
    std::unique_ptr<Renderer> out(new Renderer());
    out->r_.reset(SDL_CreateSoftwareRenderer(s));
    if (!out->r_)
        return Error(std::string("can't draw on the surface: ") + SDL_GetError());
    out->surface_ = s;
    out->software_ = true;
    if (fast) {
        out->fast_ = std::make_unique<Fast>();
        if (!out->fast_->canvas.attach(s))
            return Error("the surface's pixel format has no fast path");
    }
    return out;
}

void Renderer::outputSize(int& w, int& h) const {
    w = h = 0;
    SDL_GetRendererOutputSize(r_.get(), &w, &h);
}

SDL_Surface* Renderer::target() const { return surface_ ? surface_ : SDL_GetWindowSurface(win_); }

void Renderer::exposed() {
    if (fast_)
        fast_->showAll = true;
}

void Renderer::invalidate() {
    if (fast_) {
        fast_->damage.forget();
        fast_->showAll = true;
    }
}

Error Renderer::uploadFonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    atlas->SetTexID(nullptr);
    if (Error err = loadFonts(pixels, w, h))
        return err;
    atlas->SetTexID(font_.get());
    atlas->ClearTexData();  // the renderer holds the pixels now
    return {};
}

Error Renderer::loadFonts(const unsigned char* rgba, int w, int h) {
    font_.reset(SDL_CreateTexture(r_.get(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h));
    if (!font_ || SDL_UpdateTexture(font_.get(), nullptr, rgba, 4 * w) != 0)
        return Error(joinedText(tr("can't load the font into the renderer"), SDL_GetError()));
    SDL_SetTextureBlendMode(font_.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(font_.get(), SDL_ScaleModeLinear);
    if (fast_ && fast_->canvas.setAtlas(rgba, w, h))
        fast_->damage.forget();  // glyphs may sit elsewhere in the new atlas
    return {};
}

namespace {

template <typename T>
const T* field(const ImDrawVert* v, size_t offset) {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(v) + offset);
}

void geometry(SDL_Renderer* r, SDL_Texture* tex, const ImDrawVert* v, int count, const int* idx, int n) {
    // ImGui's packed colour is R, G, B, A in memory: SDL_Color's layout.
    SDL_RenderGeometryRaw(r, tex, field<float>(v, offsetof(ImDrawVert, pos)), sizeof(ImDrawVert),
                          field<SDL_Color>(v, offsetof(ImDrawVert, col)), sizeof(ImDrawVert),
                          tex ? field<float>(v, offsetof(ImDrawVert, uv)) : nullptr, sizeof(ImDrawVert), count, idx, n,
                          sizeof(int));
}

// Of one triangle, the pixels within clip whose centres it may cover. SDL
// walks every pixel of a triangle's box within the clip (and, blending,
// allocates and blends a surface that size): a long thin triangle's box
// holds hundreds of pixels for each it covers, a fan's spoke cut by a
// narrow band thousands. SDL cuts each corner to whole pixels first, moving
// it by less than a pixel each way: the triangle is cut by the clip widened
// by a pixel, and what is left of it widened by two.
SDL_Rect coveredWithin(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, const SDL_Rect& clip) {
    std::array<ImVec2, 8> pts{a.pos, b.pos, c.pos};
    int n = 3;
    // Cut by each of the clip's four sides in turn, keeping what lies inside.
    auto cut = [&](auto inside) {
        std::array<ImVec2, 8> out;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const ImVec2 p = pts[size_t(i)], q = pts[size_t((i + 1) % n)];
            const float sp = inside(p), sq = inside(q);
            if (sp >= 0)
                out[size_t(m++)] = p;
            if ((sp >= 0) != (sq >= 0)) {
                const float t = sp / (sp - sq);
                out[size_t(m++)] = ImVec2(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y));
            }
        }
        pts = out;
        n = m;
    };
    const float x0 = float(clip.x - 1), y0 = float(clip.y - 1), x1 = float(clip.x + clip.w + 1);
    const float y1 = float(clip.y + clip.h + 1);
    cut([x0](ImVec2 p) { return p.x - x0; });
    cut([x1](ImVec2 p) { return x1 - p.x; });
    cut([y0](ImVec2 p) { return p.y - y0; });
    cut([y1](ImVec2 p) { return y1 - p.y; });
    if (n == 0)
        return {0, 0, 0, 0};
    float minX = pts[0].x, minY = pts[0].y, maxX = minX, maxY = minY;
    for (int i = 1; i < n; ++i) {
        minX = std::min(minX, pts[size_t(i)].x);
        minY = std::min(minY, pts[size_t(i)].y);
        maxX = std::max(maxX, pts[size_t(i)].x);
        maxY = std::max(maxY, pts[size_t(i)].y);
    }
    const int bx = int(std::floor(minX)) - 2, by = int(std::floor(minY)) - 2;
    const SDL_Rect around{bx, by, int(std::ceil(maxX)) + 2 - bx, int(std::ceil(maxY)) + 2 - by};
    SDL_Rect out{0, 0, 0, 0};
    intersection(around, clip, out);
    return out;
}

// The whole pixels around a triangle, within clip: SDL draws the pixels
// whose centres the triangle covers, all of them in there, and walks them all.
SDL_Rect boxWithin(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, const SDL_Rect& clip) {
    const float minX = std::min({a.pos.x, b.pos.x, c.pos.x}), minY = std::min({a.pos.y, b.pos.y, c.pos.y});
    const int bx = int(std::floor(minX)), by = int(std::floor(minY));
    const SDL_Rect box{bx, by, int(std::ceil(std::max({a.pos.x, b.pos.x, c.pos.x}))) - bx,
                       int(std::ceil(std::max({a.pos.y, b.pos.y, c.pos.y}))) - by};
    SDL_Rect out{0, 0, 0, 0};
    intersection(box, clip, out);
    return out;
}

// Whether SDL might draw two neighbouring triangles as one rectangle: they
// share two corners and all four corners have one colour and two columns
// and two rows between them. Two that never pair may go to SDL apart.
bool mayPair(const ImDrawVert* v, const int* first, const int* second) {
    int shared = 0;
    for (int i = 0; i < 3; ++i)
        shared += first[i] == second[0] || first[i] == second[1] || first[i] == second[2];
    if (shared != 2)
        return false;
    int other = second[0];
    for (int i = 0; i < 3; ++i)
        if (second[i] != first[0] && second[i] != first[1] && second[i] != first[2])
            other = second[i];
    const ImDrawVert* corners[4] = {&v[first[0]], &v[first[1]], &v[first[2]], &v[other]};
    std::array<float, 4> xs{}, ys{};
    for (int i = 0; i < 4; ++i) {
        if (corners[i]->col != corners[0]->col)
            return false;
        xs[size_t(i)] = corners[i]->pos.x;
        ys[size_t(i)] = corners[i]->pos.y;
    }
    auto two = [](std::array<float, 4>& a) {
        std::sort(a.begin(), a.end());
        return std::unique(a.begin(), a.end()) - a.begin() <= 2;
    };
    return two(xs) && two(ys);
}

// A run of untextured triangles drawn within clip, as SDL alone draws them,
// but each triangle whose box within the clip is much larger than what it
// may cover there handed over alone, clipped to that, or left out when it
// covers nothing there.
void trianglesWithin(SDL_Renderer* r, const FrameOps& f, const DrawOp& op, const SDL_Rect& clip) {
    const ImDrawVert* v = f.vertices(op);
    const int* idx = f.indices(op);
    const uint32_t count = op.idxCount / 3;
    uint32_t from = 0;  // the first triangle not handed over yet
    auto hand = [&](const SDL_Rect& within, uint32_t first, uint32_t end) {
        if (end > first) {
            SDL_RenderSetClipRect(r, &within);
            geometry(r, nullptr, v, int(op.vtxCount), idx + 3 * first, int(3 * (end - first)));
        }
    };
    constexpr long worthAlone = 256;  // pixels SDL would walk for nothing, against one more call
    for (uint32_t t = 0; t < count; ++t) {
        const ImDrawVert &a = v[idx[3 * t]], &b = v[idx[3 * t + 1]], &c = v[idx[3 * t + 2]];
        const SDL_Rect walked = boxWithin(a, b, c, clip);
        const long walkedPixels = long(walked.w) * walked.h;
        if (walkedPixels < worthAlone)
            continue;  // most are: the antialiased edges' thin quads
        const SDL_Rect covered = coveredWithin(a, b, c, clip);
        if (walkedPixels - long(covered.w) * covered.h < worthAlone)
            continue;
        if ((t > 0 && mayPair(v, idx + 3 * (t - 1), idx + 3 * t)) ||
            (t + 1 < count && mayPair(v, idx + 3 * t, idx + 3 * (t + 1))))
            continue;
        hand(clip, from, t);
        if (covered.w > 0 && covered.h > 0)
            hand(covered, t, t + 1);
        from = t + 1;
    }
    hand(clip, from, count);
}

// The frame's operations into the tiles they reach; a run of triangles
// triangle by triangle, each into the tiles it reaches.
void hashOps(const FrameOps& f, Damage& damage) {
    const std::vector<DrawOp>& ops = f.ops();
    for (uint32_t n = 0; n < uint32_t(ops.size()); ++n) {
        const DrawOp& op = ops[n];
        const uint64_t h = tileHash(op);
        if (op.kind == DrawOp::Kind::Fill || op.kind == DrawOp::Kind::Glyph) {
            damage.add(h, op.reach.x, op.reach.y, op.reach.x + op.reach.w, op.reach.y + op.reach.h);
            continue;
        }
        const ImDrawVert* v = f.vertices(op);
        const int* idx = f.indices(op);
        for (uint32_t i = 0; i + 3 <= op.idxCount; i += 3) {
            uint64_t t = h;
            for (uint32_t k = 0; k < 3; ++k) {
                const ImDrawVert& p = v[idx[i + k]];
                t = mixHash(t, bitsOf(p.pos.x) << 32 | bitsOf(p.pos.y));
                t = mixHash(mixHash(t, bitsOf(p.uv.x) << 32 | bitsOf(p.uv.y)), p.col);
            }
            const SDL_Rect in = boxWithin(v[idx[i]], v[idx[i + 1]], v[idx[i + 2]], op.reach);
            damage.add(t, in.x, in.y, in.x + in.w, in.y + in.h);
        }
    }
}

// The first frame writes every pixel of a new surface: its pages mapped in
// one call instead of one fault each (hundreds on a small window, thousands
// at 4K). Kernels before 5.14 refuse it and the faults come as before.
void mapAll(SDL_Surface* s) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = uintptr_t(s->pixels) & ~(page - 1);
    const uintptr_t to = uintptr_t(s->pixels) + size_t(s->pitch) * size_t(s->h);
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)s;
#endif
}

bool covers(const SDL_Rect& outer, const SDL_Rect& r) {
    return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w && r.y + r.h <= outer.y + outer.h;
}

// The operations that paint all of a rectangle opaquely (fills, and the
// insides of rounded shapes), in drawing order.
std::vector<uint32_t> opaqueAreas(const FrameOps& f) {
    std::vector<uint32_t> out;
    const std::vector<DrawOp>& ops = f.ops();
    for (uint32_t n = 0; n < uint32_t(ops.size()); ++n)
        if ((ops[n].kind == DrawOp::Kind::Fill || ops[n].kind == DrawOp::Kind::Fan) && ops[n].opaque)
            out.push_back(n);
    return out;
}

// The last operation that paints every pixel of r opaquely: nothing drawn
// before it shows there (the page's background, panels under their rows), so
// drawing r again starts with it. Empty when none does.
std::optional<uint32_t> lastCovering(const FrameOps& f, const std::vector<uint32_t>& opaque, const SDL_Rect& r) {
    for (auto n = opaque.rbegin(); n != opaque.rend(); ++n) {
        const DrawOp& op = f.ops()[*n];
        if (covers(op.clip, r) && covers(op.kind == DrawOp::Kind::Fan ? op.core : op.box, r))
            return *n;
    }
    return std::nullopt;
}

SDL_Rect around(const std::vector<SDL_Rect>& rects) {
    SDL_Rect all = rects[0];
    for (const SDL_Rect& r : rects)
        SDL_UnionRect(&all, &r, &all);
    return all;
}

// Scattered changes: one rectangle around them costs less than many walks over the frame.
void gather(std::vector<SDL_Rect>& rects) {
    if (rects.size() > 32)
        rects.assign(1, around(rects));
}

} // namespace

OpPaths Renderer::paths(bool fast) const {
    OpPaths p;
    p.fast = fast;
    p.white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    p.atlas = font_.get();
    if (fast && fast_->canvas.hasAtlas()) {
        p.atlasW = fast_->canvas.atlasW();
        p.atlasH = fast_->canvas.atlasH();
    }
    return p;
}

void Renderer::drawOps(const FrameOps& f, const SDL_Rect& within, uint32_t from) {
    SDL_Renderer* r = r_.get();
    Canvas* canvas = fast_ ? &fast_->canvas : nullptr;
    // SDL's software renderer blends a translucent rectangle it recognises
    // among the triangles but writes other triangles as they are unless told
    // to blend: told, a translucent shape looks the same whatever its corners.
    // Told, it also draws each triangle into a surface of its own, as large
    // as the triangle's box, and blends all of that in: an opaque shape,
    // which blending leaves as it is, is written directly.
    SDL_BlendMode blend = SDL_BLENDMODE_INVALID;
    auto blendFor = [&](const DrawOp& op) {
        const SDL_BlendMode want = op.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
        if (software_ && want != blend)
            SDL_SetRenderDrawBlendMode(r, want);
        blend = want;
    };
    bool queued = false;  // SDL holds triangles it has not drawn yet
    auto sdlFirst = [&] {
        if (queued)
            SDL_RenderFlush(r);  // SDL's queued triangles land before pixman's pixels
        queued = false;
    };
    // The page is laid out in device pixels, so draw-list coordinates are the
    // renderer's own: no scale, no offset.
    const std::vector<DrawOp>& ops = f.ops();
    for (auto it = ops.begin() + std::min<size_t>(from, ops.size()); it != ops.end(); ++it) {
        const DrawOp& op = *it;
        SDL_Rect clip;
        if (!overlaps(op.reach, within) || !intersection(op.clip, within, clip))
            continue;
        switch (op.kind) {
        case DrawOp::Kind::Fill:
            sdlFirst();
            canvas->fill(op.box, clip, op.col, true);
            break;
        case DrawOp::Kind::Glyph:
            sdlFirst();
            canvas->glyph(op.box, op.ax, op.ay, clip, op.col);
            break;
        case DrawOp::Kind::Triangles:
            blendFor(op);
            if (op.tex || !f.fast()) {
                SDL_RenderSetClipRect(r, &clip);
                geometry(r, op.tex, f.vertices(op), int(op.vtxCount), f.indices(op), int(op.idxCount));
            } else {
                trianglesWithin(r, f, op, clip);
            }
            queued = true;
            break;
        case DrawOp::Kind::Fan: {
            // The inside as a pixman fill, the rim around it by SDL.
            sdlFirst();
            canvas->fill(op.core, clip, op.col, true);
            const SDL_Rect &box = op.box, &core = op.core;
            const SDL_Rect bands[4] = {{box.x, box.y, box.w, core.y - box.y},
                                       {box.x, core.y + core.h, box.w, box.y + box.h - core.y - core.h},
                                       {box.x, core.y, core.x - box.x, core.h},
                                       {core.x + core.w, core.y, box.x + box.w - core.x - core.w, core.h}};
            blendFor(op);
            for (const SDL_Rect& band : bands) {
                SDL_Rect in;
                if (intersection(band, clip, in)) {
                    trianglesWithin(r, f, op, in);
                    queued = true;
                }
            }
            break;
        }
        }
    }
    SDL_RenderFlush(r);
}

bool Renderer::drawFast(const ImDrawData& data) {
    SDL_Surface* s = target();
    Fast& f = *fast_;
    if (!s || !f.canvas.attach(s) || !f.canvas.hasAtlas())
        return false;
    if (s->pixels != f.pixels) {
        f.pixels = s->pixels;
        f.damage.forget();  // new pixels (SDL may hand out new ones even at the same size)
        mapAll(s);
    }
    f.now.build(data, paths(true), s->w, s->h);
    f.damage.begin(s->w, s->h);
    hashOps(f.now, f.damage);
    const std::vector<uint8_t> changed = f.damage.changed();
    std::vector<uint8_t> redraw = changed;
    tilesMoved_ = 0;
    // What scrolled is moved within the pixels, where the last frame holds
    // it; a few changed tiles are drawn sooner than their move is found.
    constexpr long fewTiles = 8;
    if (!f.damage.whole() && std::count(changed.begin(), changed.end(), 1) >= fewTiles) {
        f.now.findGlyphRows();
        f.last.findGlyphRows();
        const int dy = movedBy(f.now, f.last, s->h);
        if (dy != 0) {
            const std::vector<uint8_t> moved = movedTiles(f.damage, f.now, f.last, changed, dy);
            moveTiles(f.canvas, f.damage, moved, dy);
            tilesMoved_ = int(std::count(moved.begin(), moved.end(), 1));
            for (size_t i = 0; i < redraw.size(); ++i)
                redraw[i] = changed[i] && !moved[i];
        }
    }
    std::vector<SDL_Rect> rects = f.damage.rects(redraw);
    gather(rects);
    const ImU32 bg = IM_COL32(colors::bg.r, colors::bg.g, colors::bg.b, 255);
    const std::vector<uint32_t> opaque = opaqueAreas(f.now);
    for (const SDL_Rect& r : rects) {
        const std::optional<uint32_t> cover = lastCovering(f.now, opaque, r);
        if (!cover)
            f.canvas.fill(r, r, bg, false);
        drawOps(f.now, r, cover.value_or(0));
    }
    std::vector<SDL_Rect> shown = f.damage.rects(changed);
    gather(shown);
    if (win_) {
        if (f.showAll)
            SDL_UpdateWindowSurface(win_);
        else if (!shown.empty())
            SDL_UpdateWindowSurfaceRects(win_, shown.data(), int(shown.size()));
        if (f.showAll || !shown.empty())
            signalFrameShown();
    }
    f.showAll = false;
    f.damage.next();
    std::swap(f.now, f.last);
    return true;
}

void Renderer::draw(const ImDrawData& data) {
    if (fast_ && drawFast(data))
        return;
    if (fast_)
        fast_->damage.forget();  // drawn without it: its tiles say nothing of these pixels
    SDL_Renderer* r = r_.get();
    int fbw = 0, fbh = 0;
    outputSize(fbw, fbh);
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawColor(r, colors::bg.r, colors::bg.g, colors::bg.b, 255);
    SDL_RenderClear(r);
    FrameOps ops;
    ops.build(data, paths(false), fbw, fbh);
    drawOps(ops, SDL_Rect{0, 0, fbw, fbh});
    SDL_RenderPresent(r);
    signalFrameShown();
}

} // namespace velmo
