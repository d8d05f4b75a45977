#include "renderer.h"

#include "damage.h"
#include "frame_signal.h"
#include "pixel_paths.h"
#include "theme.h"
#include "translate.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <imgui.h>
#include <string>

namespace velmo {

struct Renderer::Fast {
    Canvas canvas;
    Damage damage;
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

template <typename T>
const T* field(const ImDrawVert* v, size_t offset) {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(v) + offset);
}

void geometry(SDL_Renderer* r, SDL_Texture* tex, const ImDrawVert* v, int count, const ImDrawIdx* idx, int n) {
    // ImGui's packed colour is R, G, B, A in memory: SDL_Color's layout.
    SDL_RenderGeometryRaw(r, tex, field<float>(v, offsetof(ImDrawVert, pos)), sizeof(ImDrawVert),
                          field<SDL_Color>(v, offsetof(ImDrawVert, col)), sizeof(ImDrawVert),
                          tex ? field<float>(v, offsetof(ImDrawVert, uv)) : nullptr, sizeof(ImDrawVert), count, idx, n,
                          sizeof(ImDrawIdx));
}

// A command's clip rectangle within the frame, in whole pixels; false when empty.
bool clipOf(const ImDrawCmd& cmd, int fbw, int fbh, SDL_Rect& clip) {
    const float x0 = std::max(cmd.ClipRect.x, 0.f), y0 = std::max(cmd.ClipRect.y, 0.f);
    const float x1 = std::min(cmd.ClipRect.z, float(fbw)), y1 = std::min(cmd.ClipRect.w, float(fbh));
    if (x1 <= x0 || y1 <= y0)
        return false;
    clip = {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    return clip.w > 0 && clip.h > 0;
}

uint64_t bitsOf(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// What the frame draws, hashed into the damage tiles each triangle reaches.
void hashFrame(const ImDrawData& data, int fbw, int fbh, Damage& damage) {
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            SDL_Rect clip;
            if (cmd.UserCallback || !clipOf(cmd, fbw, fbh, clip))
                continue;
            uint64_t base = mixHash(uint64_t(uint32_t(clip.x)) << 32 | uint32_t(clip.y),
                                    uint64_t(uint32_t(clip.w)) << 32 | uint32_t(clip.h));
            base = mixHash(base, reinterpret_cast<uintptr_t>(cmd.GetTexID()));
            const ImDrawVert* v = list->VtxBuffer.Data + cmd.VtxOffset;
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
                uint64_t h = base;
                float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
                for (int k = 0; k < 3; ++k) {
                    const ImDrawVert& p = v[idx[i + unsigned(k)]];
                    h = mixHash(h, bitsOf(p.pos.x) << 32 | bitsOf(p.pos.y));
                    h = mixHash(h, bitsOf(p.uv.x) << 32 | bitsOf(p.uv.y));
                    h = mixHash(h, p.col);
                    x0 = std::min(x0, p.pos.x);
                    y0 = std::min(y0, p.pos.y);
                    x1 = std::max(x1, p.pos.x);
                    y1 = std::max(y1, p.pos.y);
                }
                if (!(x1 >= x0 && y1 >= y0))
                    continue;  // not a number: draws nothing
                // A pixel either side: whatever rule rasterises the edges stays inside.
                const float bx0 = std::max(std::floor(x0) - 1, float(clip.x)), by0 = std::max(std::floor(y0) - 1, float(clip.y));
                const float bx1 = std::min(std::ceil(x1) + 1, float(clip.x + clip.w));
                const float by1 = std::min(std::ceil(y1) + 1, float(clip.y + clip.h));
                if (bx1 > bx0 && by1 > by0)
                    damage.add(h, int(bx0), int(by0), int(bx1), int(by1));
            }
        }
    }
}

} // namespace

void Renderer::drawCommands(const ImDrawData& data, const SDL_Rect& within, bool quads) {
    SDL_Renderer* r = r_.get();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    int fbw = 0, fbh = 0;
    outputSize(fbw, fbh);
    Canvas* canvas = quads ? &fast_->canvas : nullptr;
    // SDL's software renderer blends a translucent rectangle it recognises
    // among the triangles but writes other triangles as they are unless told
    // to blend: told, a translucent shape looks the same whatever its corners.
    if (software_)
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    // The page is laid out in device pixels, so draw-list coordinates are the
    // renderer's own: no scale, no offset.
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            SDL_Rect clip;
            if (cmd.UserCallback || !clipOf(cmd, fbw, fbh, clip) || !SDL_IntersectRect(&clip, &within, &clip))
                continue;  // the page sets no callbacks
            SDL_RenderSetClipRect(r, &clip);
            const ImDrawVert* v = list->VtxBuffer.Data + cmd.VtxOffset;
            const int count = list->VtxBuffer.Size - int(cmd.VtxOffset);
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            auto* tex = static_cast<SDL_Texture*>(cmd.GetTexID());
            const bool glyphs = canvas && tex == font_.get() && canvas->hasAtlas();
            const float aw = canvas ? float(canvas->atlasW()) : 0, ah = canvas ? float(canvas->atlasH()) : 0;
            // Runs of solid and of textured triangles, in their order, for SDL;
            // rectangles and glyphs on whole pixels between them for pixman.
            unsigned start = 0, i = 0;
            bool plain = false;
            auto flush = [&] {
                if (i == start)
                    return;
                SDL_Rect box, core;
                if (canvas && plain && fanCore(v, idx + start, i - start, box, core)) {
                    // The inside of a large shape as a pixman fill, the rim around it by SDL.
                    SDL_RenderFlush(r);
                    canvas->fill(core, clip, v[idx[start]].col, true);
                    const SDL_Rect bands[4] = {{box.x, box.y, box.w, core.y - box.y},
                                               {box.x, core.y + core.h, box.w, box.y + box.h - core.y - core.h},
                                               {box.x, core.y, core.x - box.x, core.h},
                                               {core.x + core.w, core.y, box.x + box.w - core.x - core.w, core.h}};
                    for (const SDL_Rect& band : bands) {
                        SDL_Rect in;
                        if (SDL_IntersectRect(&band, &clip, &in)) {
                            SDL_RenderSetClipRect(r, &in);
                            geometry(r, nullptr, v, count, idx + start, int(i - start));
                        }
                    }
                    SDL_RenderSetClipRect(r, &clip);
                    return;
                }
                geometry(r, plain ? nullptr : tex, v, count, idx + start, int(i - start));
            };
            while (i < cmd.ElemCount) {
                Quad q;
                if (canvas && i + 6 <= cmd.ElemCount && asQuad(v, idx + i, q)) {
                    const bool fill = q.u0 == white.x && q.v0 == white.y && q.u1 == white.x && q.v1 == white.y;
                    const float ax = q.u0 * aw, ay = q.v0 * ah;
                    const bool glyph = !fill && glyphs && std::fabs(ax - std::round(ax)) < 1e-3f &&
                                       std::fabs(ay - std::round(ay)) < 1e-3f &&
                                       std::fabs((q.u1 - q.u0) * aw - float(q.x1 - q.x0)) < 1e-3f &&
                                       std::fabs((q.v1 - q.v0) * ah - float(q.y1 - q.y0)) < 1e-3f;
                    if (fill || glyph) {
                        flush();
                        SDL_RenderFlush(r);  // SDL's queued triangles land first
                        const SDL_Rect box{q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0};
                        if (fill)
                            canvas->fill(box, clip, q.col, true);
                        else
                            canvas->glyph(box, int(std::lround(ax)), int(std::lround(ay)), clip, q.col);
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
    }
    f.damage.begin(s->w, s->h);
    hashFrame(data, s->w, s->h, f.damage);
    std::vector<SDL_Rect> rects = f.damage.end();
    if (rects.size() > 32) {
        // Scattered changes: one rectangle around them costs less than many walks over the frame.
        SDL_Rect all = rects[0];
        for (const SDL_Rect& r : rects)
            SDL_UnionRect(&all, &r, &all);
        rects.assign(1, all);
    }
    const ImU32 bg = IM_COL32(colors::bg.r, colors::bg.g, colors::bg.b, 255);
    for (const SDL_Rect& r : rects) {
        f.canvas.fill(r, r, bg, false);
        drawCommands(data, r, true);
    }
    if (win_) {
        if (f.showAll)
            SDL_UpdateWindowSurface(win_);
        else if (!rects.empty())
            SDL_UpdateWindowSurfaceRects(win_, rects.data(), int(rects.size()));
        if (f.showAll || !rects.empty())
            signalFrameShown();
    }
    f.showAll = false;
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
    drawCommands(data, SDL_Rect{0, 0, fbw, fbh}, false);
    SDL_RenderPresent(r);
    signalFrameShown();
}

} // namespace velmo
