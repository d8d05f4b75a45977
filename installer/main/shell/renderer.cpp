#include "renderer.h"

#include "theme.h"
#include "translate.h"

#include <SDL.h>
#include <algorithm>
#include <cstddef>
#include <imgui.h>
#include <string>

namespace velmo {

void Renderer::DestroyRenderer::operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
void Renderer::DestroyTexture::operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }

void Renderer::preferSoftware() {
    // A hint, so SDL_FRAMEBUFFER_ACCELERATION in the environment still wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

Result<std::unique_ptr<Renderer>> Renderer::open(SDL_Window* win) {
    std::unique_ptr<Renderer> out(new Renderer());
    // With index -1 SDL takes SDL_RENDER_DRIVER first; the flags choose only
    // when that is unset. The software renderer fails where the window has
    // no framebuffer of its own, and the accelerated one takes over.
    out->r_.reset(SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE));
    if (!out->r_)
        out->r_.reset(SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED));
    if (!out->r_)
        return Error(std::string(tr("can't draw in the window")) + ": " + SDL_GetError());
    return out;
}

Renderer::~Renderer() = default;

void Renderer::outputSize(int& w, int& h) const {
    w = h = 0;
    SDL_GetRendererOutputSize(r_.get(), &w, &h);
}

Error Renderer::uploadFonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    atlas->SetTexID(nullptr);
    font_.reset(SDL_CreateTexture(r_.get(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h));
    if (!font_ || SDL_UpdateTexture(font_.get(), nullptr, pixels, 4 * w) != 0)
        return Error(std::string(tr("can't load the font into the renderer")) + ": " + SDL_GetError());
    SDL_SetTextureBlendMode(font_.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(font_.get(), SDL_ScaleModeLinear);
    atlas->SetTexID(font_.get());
    atlas->ClearTexData();  // the renderer holds the pixels now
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

} // namespace

void Renderer::draw(const ImDrawData& data) {
    SDL_Renderer* r = r_.get();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    int fbw = 0, fbh = 0;
    outputSize(fbw, fbh);
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawColor(r, colors::bg.r, colors::bg.g, colors::bg.b, 255);
    SDL_RenderClear(r);
    // The page is laid out in device pixels, so draw-list coordinates are the
    // renderer's own: no scale, no offset.
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback)
                continue;  // the page sets none
            const float x0 = std::max(cmd.ClipRect.x, 0.f), y0 = std::max(cmd.ClipRect.y, 0.f);
            const float x1 = std::min(cmd.ClipRect.z, float(fbw)), y1 = std::min(cmd.ClipRect.w, float(fbh));
            if (x1 <= x0 || y1 <= y0)
                continue;
            SDL_Rect clip{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
            SDL_RenderSetClipRect(r, &clip);
            const ImDrawVert* v = list->VtxBuffer.Data + cmd.VtxOffset;
            const int count = list->VtxBuffer.Size - int(cmd.VtxOffset);
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            auto* tex = static_cast<SDL_Texture*>(cmd.GetTexID());
            // Runs of solid and of textured triangles, in their order.
            unsigned start = 0;
            while (start < cmd.ElemCount) {
                const bool plain = solid(v, idx + start, white);
                unsigned end = start + 3;
                while (end < cmd.ElemCount && solid(v, idx + end, white) == plain)
                    end += 3;
                geometry(r, plain ? nullptr : tex, v, count, idx + start, int(end - start));
                start = end;
            }
        }
    }
    SDL_RenderPresent(r);
}

} // namespace velmo
