// The renderer's fast paths and damage against SDL drawing each frame whole.
// A window of SDL's dummy video driver (an offscreen framebuffer) is drawn
// frame after frame the way the installer's window is: pixman's fills and
// blits, only the damaged parts redrawn. After every event its pixels must
// equal a whole redraw through the same fast paths exactly, and the plain
// path (SDL's triangles only) within the antialiasing tolerance below.
#include "harness.h"
#include "draw_ops.h"
#include "renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <imgui.h>
#include <iterator>
#include <random>
#include <sstream>

namespace velmo::testing {
namespace {

// pixman and SDL round blended channels differently: a glyph's edge or a
// translucent fill may differ by a few steps of 255. The real window test's
// ink check allows 14; these frames must agree within 4, and only where blending happens.
constexpr int blendTolerance = 4;

// Lets unique_ptr free a surface, also when a later step throws.
struct FreeSurface {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, FreeSurface>;

// x and y give the first differing pixel, row by row from the top, and stay -1 when the images are
// equal.
struct Difference {
    long pixels = 0;
    int worst = 0;  // the largest difference in one channel
    int x = -1, y = -1;
};

// Both surfaces must have 32-bit pixels in the same channel order, and b must be at least as large
// as a, whose size sets the loops.
Difference compare(const SDL_Surface* a, const SDL_Surface* b) {
    Difference d;
    for (int y = 0; y < a->h; ++y) {
        // Rows are stepped by pitch, in bytes, because a surface may pad its rows beyond w * 4.
        auto* pa = reinterpret_cast<const uint32_t*>(static_cast<const char*>(a->pixels) + y * a->pitch);
        auto* pb = reinterpret_cast<const uint32_t*>(static_cast<const char*>(b->pixels) + y * b->pitch);
        for (int x = 0; x < a->w; ++x) {
            // The top byte holds no colour in these formats and may differ freely, so it is masked
            // off.
            uint32_t u = pa[x] & 0xFFFFFF, v = pb[x] & 0xFFFFFF;
            if (u == v)
                continue;
            int worst = 0;
            // Shifts 0, 8 and 16 pick the three channels: 0x102030 against 0x102433 differs by 3,
            // 4 and 0, so worst is 4.
            for (int s = 0; s < 24; s += 8)
                worst = std::max(worst, std::abs(int((u >> s) & 0xFF) - int((v >> s) & 0xFF)));
            if (d.pixels++ == 0) {
                d.x = x;
                d.y = y;
            }
            d.worst = std::max(d.worst, worst);
        }
    }
    return d;
}

// The window under test and the two whole redraws it is held against.
class Pixels {
public:
    Pixels() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        Renderer::preferSoftware();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            throw std::runtime_error(SDL_GetError());
        win_ = SDL_CreateWindow("pixels", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        if (!win_)
            throw std::runtime_error(SDL_GetError());
        Result<std::unique_ptr<Renderer>> r = Renderer::open(win_);
        if (!r)
            throw std::runtime_error(r.error().text());
        shown_ = std::move(r).value();
    }
    ~Pixels() {
        shown_.reset();
        SDL_DestroyWindow(win_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool fast() const { return shown_->fastPaths(); }
    void expose() { shown_->exposed(); }
    // To another size and back before the next frame: a new surface of the same size.
    void bounce() {
        int w = 0, h = 0;
        SDL_GetWindowSize(win_, &w, &h);
        SDL_SetWindowSize(win_, w + 140, h + 140);
        SDL_SetWindowSize(win_, w, h);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // Draws the harness's last frame in the window after prepare has set
    // its pixels (given the whole redraw of the frame), and returns that
    // whole redraw. Afterwards the window holds what the renderer drew.
    Surface drawOver(SDL_Surface*& shown, const std::function<void(SDL_Surface*, const SDL_Surface*)>& prepare) {
        ImDrawData* dd = ImGui::GetDrawData();
        const int w = int(std::lround(dd->DisplaySize.x)), h = int(std::lround(dd->DisplaySize.y));
        resizeTo(w, h);
        takeAtlas();
        Surface whole = redraw(w, h, true, *dd);
        shown = SDL_GetWindowSurface(win_);
        SDL_SetClipRect(shown, nullptr);  // SDL's renderer leaves its last clip on the surface
        prepare(shown, whole.get());
        draw(*shown_, *dd);
        return whole;
    }
    int tilesMoved() const { return shown_->tilesMoved(); }

    // Draws the harness's last frame in the window and both ways whole; what differs.
    void draw(Difference& fromWhole, Difference& fromPlain) {
        ImDrawData* dd = ImGui::GetDrawData();
        const int w = int(std::lround(dd->DisplaySize.x)), h = int(std::lround(dd->DisplaySize.y));
        resizeTo(w, h);
        takeAtlas();
        draw(*shown_, *dd);
        SDL_Surface* shown = SDL_GetWindowSurface(win_);
        Surface whole = redraw(w, h, true, *dd), plain = redraw(w, h, false, *dd);
        fromWhole = compare(shown, whole.get());
        fromPlain = compare(shown, plain.get());
    }

private:
    void resizeTo(int w, int h) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(win_, &ww, &wh);
        if (ww != w || wh != h)
            SDL_SetWindowSize(win_, w, h);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void takeAtlas() {
        unsigned char* px = nullptr;
        int aw = 0, ah = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &aw, &ah);
        std::vector<unsigned char> atlas(px, px + size_t(aw) * size_t(ah) * 4);
        if (atlas != atlas_ || aw != aw_) {  // as the window does after the atlas grew
            atlas_ = atlas;
            aw_ = aw;
            ah_ = ah;
            if (shown_->loadFonts(px, aw, ah))
                throw std::runtime_error("fonts");
        }
    }
    // Each renderer draws with its own copy of the atlas.
    static void draw(Renderer& r, ImDrawData& dd) {
        for (int n = 0; n < dd.CmdListsCount; ++n)
            for (ImDrawCmd& cmd : dd.CmdLists[n]->CmdBuffer)
                cmd.TextureId = r.fontTexture();
        r.draw(dd);
    }
    Surface redraw(int w, int h, bool fast, ImDrawData& dd) {
        Surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888));
        if (!s)
            throw std::runtime_error(SDL_GetError());
        Result<std::unique_ptr<Renderer>> r = Renderer::onSurface(s.get(), fast);
        if (!r || r.value()->loadFonts(atlas_.data(), aw_, ah_))
            throw std::runtime_error("a renderer on a surface");
        draw(*r.value(), dd);
        return s;
    }

    SDL_Window* win_ = nullptr;
    std::unique_ptr<Renderer> shown_;
    std::vector<unsigned char> atlas_;
    int aw_ = 0, ah_ = 0;
};

// Builds n changes with falling numbers; n must be at least 1, as the first one names the release.
// With n = 3 the first commit is 39 zeros and a 3, so its seven-character form is 0000000.
std::shared_ptr<const Release> changes(int n) {
    Release r;
    for (int i = 0; i < n; ++i) {
        char commit[41];
        std::snprintf(commit, sizeof commit, "%040d", n - i);
        // The day runs from 10 to 29 and then repeats, so it is always two digits and valid in
        // May.
        r.Changes.push_back({commit, "2025-05-" + std::to_string(10 + i % 20) + "T10:00:00Z",
                             "Change number " + std::to_string(n - i) + ": tidy the unit frames and the castbar"});
    }
    r.Commit = r.Changes[0].Commit;
    r.File = "VelmoUI-2025-05-10-" + r.Commit.substr(0, 7) + ".zip";
    r.Date = r.Changes[0].Date;
    return std::make_shared<const Release>(std::move(r));
}

struct PageState {
    const char* name;
    std::function<void(UI&)> set;
};

const PageState states[] = {
    {"update available",
     [](UI& ui) {
         ui.release = changes(100);
         // The configured commit sits at index 40, with 40 changes listed before it.
         ui.cfg = {"/tmp/velmo-pixels/Interface/AddOns", ui.release->Changes[40].Commit, ""};
         ui.installed = true;
     }},
    {"editing a folder that is not there",
     [](UI& ui) {
         ui.release = changes(12);
         // Only this state turns editing on, which the Type and NewCharacters steps need in order
         // to type.
         ui.editing = true;
         ui.pathEd.set("/tmp/velmo-pixels/no such folder", 33);
         ui.pathErr = "There is no folder /tmp/velmo-pixels/no such folder.";
         ui.focus.on = &ui.pathEd;
     }},
    {"checking, nothing known yet", [](UI& ui) { ui.checking = true; }},
    {"installing",
     [](UI& ui) {
         ui.release = changes(3);
         ui.cfg = {"/tmp/velmo-pixels/Interface/AddOns", "", ""};
         ui.busy = true;
         ui.status = "Downloading VelmoUI-2025-05-10-0000000 · 2025-05-10…";
     }},
};

// The test draws from these by number with pick(7), so that count must follow any change here.
enum class Event { Hover, Scroll, Type, Resize, NewCharacters, Scale, Expose };

class PixelsTest : public ::testing::TestWithParam<int> {};

TEST_P(PixelsTest, DamageAndFastPathsDrawWhatAWholeRedrawDraws) {
    const PageState& state = states[GetParam()];
    Pixels px;
    ASSERT_TRUE(px.fast()) << "the dummy window's software renderer took no fast path: nothing would be tested";
    float wDp = 560, hDp = 660;
    Harness h(1, wDp, hDp);
    auto ui = h.bareUI();
    state.set(*ui);
    h.settle();
    std::mt19937 rng(1234u + unsigned(GetParam()));
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    const char* newChars[] = {"ä", "ж", "Ω", "ł", "ő", "ß", "ñ", "Я", "ø", "ç"};
    const char* scales[] = {"1", "1.5", "2", "1.25"};
    int blended = 0;
    for (int step = 0; step < 60; ++step) {
        const Event e = step == 0 ? Event::Hover : Event(pick(7));
        std::ostringstream what;
        const float W = wDp * h.theme.scale, H = hDp * h.theme.scale;
        switch (e) {
        case Event::Hover: {
            float x = float(pick(int(W))), y = float(pick(int(H)));
            what << "hover at " << x << "," << y;
            h.moveTo(x, y);
            break;
        }
        case Event::Scroll: {
            // Whole steps, and parts of one that leave an entry cut across;
            // the pointer lands elsewhere in the list, so its hover moves too.
            const float parts[] = {1, 2, 3};
            const float notches = float(pick(9) - 4) / parts[pick(3)];
            const float x = float(pick(int(W))), y = H * 0.6f + float(pick(int(H * 0.35f)));
            what << "wheel " << notches << " at " << x << "," << y;
            h.wheel(x, y, notches);
            break;
        }
        case Event::Type:
        case Event::NewCharacters:
            if (!ui->editing) {
                what << "(no editor) hover";
                h.moveTo(float(pick(int(W))), H / 3);
                break;
            }
            if (!ImGui::GetIO().WantTextInput)
                h.clickEditor();
            if (e == Event::Type) {
                std::string s(1, char('a' + pick(26)));
                what << "type " << s;
                h.type(s);
            } else {
                const char* s = newChars[pick(10)];
                what << "type new character " << s;
                h.type(s);
            }
            break;
        case Event::Resize:
            wDp = float(460 + pick(500));
            hDp = float(520 + pick(500));
            what << "resize to " << wDp << " x " << hDp << " dp";
            h.resize(wDp, hDp);
            h.settle();
            break;
        case Event::Scale: {
            const char* s = scales[pick(4)];
            what << "scale " << s;
            Result<Theme> t = buildTheme(std::stof(s), h.theme.glyphs);
            ASSERT_TRUE(t) << t.error().text();
            h.theme = t.value();
            applyStyle(h.theme);
            h.resize(wDp, hDp);
            h.settle();
            break;
        }
        case Event::Expose:
            what << "expose";
            px.expose();
            h.frame();
            break;
        }
        Difference whole, plain;
        px.draw(whole, plain);
        ASSERT_EQ(whole.pixels, 0) << state.name << ", step " << step << " (" << what.str() << "): " << whole.pixels
                                   << " pixels differ from a whole redraw, the first at " << whole.x << "," << whole.y
                                   << ", by up to " << whole.worst;
        ASSERT_LE(plain.worst, blendTolerance)
            << state.name << ", step " << step << " (" << what.str() << "): " << plain.pixels
            << " pixels differ from SDL's own drawing, the first at " << plain.x << "," << plain.y;
        blended += plain.pixels > 0;
    }
    RecordProperty("framesWithBlendingDifferences", blended);
}

// A tile drawn again starts at the last operation that paints all of it
// opaquely, skipping what lies hidden under that: never at a translucent
// fill, nor at one whose clip leaves part of the tile out. A square under
// such a fill changes colour, alone in its tile; the tile drawn again must
// show it as a whole redraw and SDL's own drawing do.
TEST(Pixels, ATileIsDrawnAgainFromWhatHidesAllOfItOnly) {
    Pixels px;
    ASSERT_TRUE(px.fast()) << "the dummy window's software renderer took no fast path: nothing would be tested";
    Harness h(1, 128, 128);
    const ImU32 bg = IM_COL32(0x11, 0x11, 0x11, 255);
    struct Case {
        const char* name;
        ImVec2 square;
        std::function<void(ImDrawList*)> over;
    };
    const Case cases[] = {
        {"a translucent fill over the whole window", {20, 20},
         [](ImDrawList* dl) { dl->AddRectFilled({0, 0}, {128, 128}, IM_COL32(40, 80, 120, 128)); }},
        {"an opaque fill over the whole window, clipped to its left half", {84, 20},
         [](ImDrawList* dl) {
             dl->PushClipRect({0, 0}, {64, 128});
             dl->AddRectFilled({0, 0}, {128, 128}, IM_COL32(40, 80, 120, 255));
             dl->PopClipRect();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        px.expose();
        for (ImU32 colour : {IM_COL32(220, 40, 40, 255), IM_COL32(40, 220, 40, 255)}) {
            ImGui::GetIO().DisplaySize = ImVec2(128, 128);
            ImGui::NewFrame();
            ImDrawList* dl = ImGui::GetBackgroundDrawList();
            dl->AddRectFilled({0, 0}, {128, 128}, bg);
            dl->AddRectFilled(c.square, {c.square.x + 8, c.square.y + 8}, colour);
            c.over(dl);
            ImGui::Render();
            Difference whole, plain;
            px.draw(whole, plain);
            EXPECT_EQ(whole.pixels, 0) << "differ from a whole redraw, the first at " << whole.x << "," << whole.y;
            EXPECT_LE(plain.worst, blendTolerance) << plain.pixels << " pixels differ from SDL's own drawing, the first at "
                                                   << plain.x << "," << plain.y;
        }
    }
}

// Triangles cut by a narrow clip go to SDL one by one, each clipped to what
// it may cover there: the pixels stay exactly SDL's own, although SDL moves
// each corner to a whole pixel first (an opaque rounded shape off whole
// pixels, its spokes under 2-pixel bands along its sides and across an end).
TEST(Pixels, TrianglesHandedOverOneByOneDrawAsSdlDrawsThemTogether) {
    Pixels px;
    ASSERT_TRUE(px.fast()) << "the dummy window's software renderer took no fast path: nothing would be tested";
    constexpr float W = 128, H = 480;
    Harness h(1, W, H);
    auto tall = [](ImDrawList* dl) { dl->AddRectFilled({40.3f, 6.6f}, {56.7f, 470.2f}, IM_COL32(200, 200, 200, 255), 8.1f); };
    struct Case {
        const char* name;
        ImVec2 clipFrom, clipTo;
        std::function<void(ImDrawList*)> shape;
    };
    const Case cases[] = {
        {"a tall rounded shape off whole pixels, its left side's 2-pixel band", {40, 0}, {42, H}, tall},
        {"the same shape, its right side's 2-pixel band", {55, 0}, {57, H}, tall},
        {"the same shape, a band across its lower end", {0, 462}, {W, 466}, tall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        px.expose();
        ImGui::GetIO().DisplaySize = ImVec2(W, H);
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        dl->AddRectFilled({0, 0}, {W, H}, IM_COL32(0x11, 0x11, 0x11, 255));
        dl->PushClipRect(c.clipFrom, c.clipTo);
        c.shape(dl);
        dl->PopClipRect();
        ImGui::Render();
        Difference whole, plain;
        px.draw(whole, plain);
        EXPECT_EQ(whole.pixels, 0) << "differ from a whole redraw, the first at " << whole.x << "," << whole.y;
        EXPECT_EQ(plain.pixels, 0) << "differ from SDL's own drawing, the first at " << plain.x << "," << plain.y
                                   << ", by up to " << plain.worst;
    }
}

// The tiles of a frame (64 × 64, as the damage cuts the window) whose pixels
// differ between two whole redraws; all of them when the size differs.
std::vector<bool> changedTiles(const SDL_Surface* before, const SDL_Surface* now, int tile) {
    const int cols = (now->w + tile - 1) / tile, rows = (now->h + tile - 1) / tile;
    std::vector<bool> changed(size_t(cols) * size_t(rows), true);
    if (!before || before->w != now->w || before->h != now->h)
        return changed;
    for (int ty = 0; ty < rows; ++ty)
        for (int tx = 0; tx < cols; ++tx) {
            bool same = true;
            for (int y = ty * tile; y < std::min(now->h, (ty + 1) * tile) && same; ++y) {
                const char* a = static_cast<const char*>(before->pixels) + y * before->pitch + tx * tile * 4;
                const char* b = static_cast<const char*>(now->pixels) + y * now->pitch + tx * tile * 4;
                same = std::memcmp(a, b, size_t(std::min(tile, now->w - tx * tile)) * 4) == 0;
            }
            changed[size_t(ty) * size_t(cols) + size_t(tx)] = !same;
        }
    return changed;
}

// What one tile of the window holds: all marker, just what the whole redraw holds, or a mix.
enum class TileShows { Marker, Redraw, Other };

TileShows tileShows(const SDL_Surface* shown, const SDL_Surface* whole, int tx, int ty, int tile) {
    const uint32_t marker = SDL_MapRGB(shown->format, 0xFF, 0x00, 0xFF) & 0xFFFFFF;
    bool allMarker = true, allRedraw = true;
    for (int y = ty * tile; y < std::min(shown->h, (ty + 1) * tile); ++y)
        for (int x = tx * tile; x < std::min(shown->w, (tx + 1) * tile); ++x) {
            const uint32_t s = reinterpret_cast<const uint32_t*>(static_cast<const char*>(shown->pixels) + y * shown->pitch)[x] & 0xFFFFFF;
            const uint32_t w = reinterpret_cast<const uint32_t*>(static_cast<const char*>(whole->pixels) + y * whole->pitch)[x] & 0xFFFFFF;
            allMarker = allMarker && s == marker;
            allRedraw = allRedraw && s == w;
        }
    return allRedraw ? TileShows::Redraw : allMarker ? TileShows::Marker : TileShows::Other;
}

void fillTile(SDL_Surface* s, int tx, int ty, int tile, uint32_t colour) {
    SDL_Rect r{tx * tile, ty * tile, tile, tile};
    SDL_FillRect(s, &r, colour);
}

void copyTile(const SDL_Surface* from, SDL_Surface* to, int tx, int ty, int tile) {
    SDL_Rect r{tx * tile, ty * tile, tile, tile};
    SDL_BlitSurface(const_cast<SDL_Surface*>(from), &r, to, &r);
}

struct WindowSize {
    float scale, wDp, hDp;
};

// Sizes and scales where a wheel step moves a different number of pixels,
// entries stand a different number of pixels apart and the list's edges
// cut the tiles elsewhere.
const WindowSize windowSizes[] = {{1, 560, 660}, {1.25f, 700, 900}, {1.5f, 820, 700}, {2, 1100, 760}};

class DamageTiles : public ::testing::TestWithParam<int> {};

// A fixed round of what a player does, scrolling the list among it. Before
// each frame the window holds the last frame's pixels in the tiles whose
// pixels change and a marker colour in all others: exactly the tiles whose
// pixels changed are drawn again or moved, each just as a whole redraw
// draws it, every other tile keeps the marker, and a moved tile that came
// from a wrong place, or a strip that came into view and was not drawn,
// shows.
TEST_P(DamageTiles, ExactlyTheChangedTilesAreDrawnAgainOrMoved) {
    const WindowSize size = windowSizes[GetParam()];
    Pixels px;
    ASSERT_TRUE(px.fast()) << "the dummy window's software renderer took no fast path: nothing would be tested";
    Harness h(size.scale, size.wDp, size.hDp);
    auto ui = h.bareUI();
    states[0].set(*ui);
    h.settle();
    const float W = size.wDp * size.scale, H = size.hDp * size.scale;
    const float listX = W / 3, listY = H * 0.85f;
    std::vector<std::pair<std::string, std::function<void()>>> steps{{"the first frame", [] {}}};
    for (const Drawn& d : h.drawn())
        if (d.kind == Drawn::Kind::Button && d.enabled) {
            const float x = d.x + d.w / 2, y = d.y + d.h / 2;
            steps.emplace_back("hover " + d.text, [&h, x, y] { h.moveTo(x, y); });
        }
    ASSERT_GE(steps.size(), 3u) << "the page drew fewer than two enabled buttons";
    steps.emplace_back("hover an entry", [&] { h.moveTo(listX, listY); });
    steps.emplace_back("leave the window", [&h] { h.moveTo(-FLT_MAX, -FLT_MAX); });
    steps.emplace_back("Tab", [&h] { h.press(ImGuiKey_Tab); });
    steps.emplace_back("disable the buttons", [&] {
        ui->busy = true;
        h.frame();
    });
    steps.emplace_back("a new entry", [&] {
        ui->release = changes(101);
        h.frame();
    });
    auto wheel = [&](const std::string& what, float notches) {
        steps.emplace_back(what, [&h, listX, listY, notches] { h.wheel(listX, listY, notches); });
    };
    wheel("scroll: a wheel step down", -1);
    wheel("scroll: another wheel step down", -1);
    wheel("scroll: three wheel steps down", -3);
    wheel("scroll: a wheel step up", 1);
    wheel("scroll: half a wheel step down (part of an entry)", -0.5f);
    wheel("scroll: a wheel step down from there", -1);
    wheel("scroll: a third of a wheel step up", 0.33f);
    wheel("scroll: a wheel step up from there", 1);
    steps.emplace_back("scroll: a hover on another entry, then a wheel step down", [&] {
        h.moveTo(listX, listY - 40 * size.scale);
        h.wheel(listX, listY - 40 * size.scale, -1);
    });
    steps.emplace_back("scroll: Down over the list", [&h] { h.press(ImGuiKey_DownArrow); });
    steps.emplace_back("scroll: PageDown over the list", [&h] { h.press(ImGuiKey_PageDown); });
    wheel("scroll: past the end", -200);
    wheel("scroll: a wheel step down at the end", -1);
    wheel("scroll: a wheel step up from the end", 1);
    wheel("scroll: past the start", 200);
    wheel("scroll: a wheel step up at the start", 1);
    steps.emplace_back("scroll: the list dragged up by 7 pixels", [&] { h.drag(listX, listY, listX, listY - 7); });
    steps.emplace_back("resize", [&h, size] {
        h.resize(size.wDp + 140, size.hDp + 140);
        h.settle();
    });
    steps.emplace_back("resize back", [&h, size] {
        h.resize(size.wDp, size.hDp);
        h.settle();
    });
    steps.emplace_back("to another size and back between two frames", [&] {
        px.bounce();
        h.frame();
    });
    Surface before;
    constexpr int tile = 64;
    int moved = 0;
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        step();
        // Where a triangle moved by a fraction of a pixel, or a fill of the
        // page's colour came or went, a tile may be drawn again with the same
        // pixels, and what scrolled may be copied from it: only the default
        // size's round without scrolling is free of that, and only there do
        // the tiles that keep their pixels hold the marker.
        const bool strict = GetParam() == 0 && what.rfind("scroll:", 0) != 0;
        std::vector<bool> changed;
        SDL_Surface* shown = nullptr;
        Surface whole = px.drawOver(shown, [&](SDL_Surface* window, const SDL_Surface* now) {
            changed = changedTiles(before.get(), now, tile);
            const uint32_t marker = SDL_MapRGB(window->format, 0xFF, 0x00, 0xFF);
            const int cols = (window->w + tile - 1) / tile;
            for (size_t i = 0; i < changed.size(); ++i) {
                const int tx = int(i) % cols, ty = int(i) / cols;
                if ((changed[i] || !strict) && before && before->w == window->w && before->h == window->h)
                    copyTile(before.get(), window, tx, ty, tile);
                else
                    fillTile(window, tx, ty, tile, marker);
            }
        });
        if (what.find("between two frames") != std::string::npos)
            changed.assign(changed.size(), true);  // a new surface: nothing of the last frame is in it
        const int cols = (shown->w + tile - 1) / tile;
        int redrawn = 0;
        for (size_t i = 0; i < changed.size(); ++i) {
            const int tx = int(i) % cols, ty = int(i) / cols;
            const TileShows t = tileShows(shown, whole.get(), tx, ty, tile);
            redrawn += changed[i];
            EXPECT_EQ(t, changed[i] || !strict ? TileShows::Redraw : TileShows::Marker)
                << "the tile at " << tx * tile << "," << ty * tile << (changed[i] ? " changed" : " did not change")
                << (t == TileShows::Marker ? " and kept the marker" : t == TileShows::Redraw ? " and was drawn again" : " and holds neither the marker nor a whole redraw's pixels");
        }
        if (what.rfind("hover", 0) == 0 || what == "Tab" || what.find("step down from") != std::string::npos) {
            EXPECT_GT(redrawn, 0) << "the step changed nothing: it tests nothing";
        }
        if (what.find("wheel step down") != std::string::npos && what.find("at the end") == std::string::npos)
            moved += px.tilesMoved();
        before = std::move(whole);
    }
    EXPECT_GT(moved, 0) << "no wheel step moved a tile: the copying of what scrolled was not tested";
}

// The renderer's own overlap and intersection answer as SDL's, empty,
// touching and negative rectangles included.
TEST(Overlaps, AnswersAsSdl) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> at(-4, 12), size(-2, 8);
    for (int i = 0; i < 20000; ++i) {
        const SDL_Rect a{at(rng), at(rng), size(rng), size(rng)}, b{at(rng), at(rng), size(rng), size(rng)};
        SCOPED_TRACE(std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.w) + "x" + std::to_string(a.h) +
                     " and " + std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.w) + "x" +
                     std::to_string(b.h));
        ASSERT_EQ(overlaps(a, b), SDL_HasIntersection(&a, &b) == SDL_TRUE);
        SDL_Rect ours{1, 2, 3, 4}, sdls{1, 2, 3, 4};
        ASSERT_EQ(intersection(a, b, ours), SDL_IntersectRect(&a, &b, &sdls) == SDL_TRUE);
        ASSERT_TRUE(SDL_RectEquals(&ours, &sdls)) << ours.x << "," << ours.y << " " << ours.w << "x" << ours.h;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DamageTiles, ::testing::Range(0, int(std::size(windowSizes))),
                         [](const ::testing::TestParamInfo<int>& i) {
                             const WindowSize& s = windowSizes[i.param];
                             return std::to_string(int(s.wDp)) + "x" + std::to_string(int(s.hDp)) + "_scale" +
                                    std::to_string(int(s.scale * 100));
                         });

INSTANTIATE_TEST_SUITE_P(PageStates, PixelsTest, ::testing::Range(0, int(std::size(states))),
                         [](const ::testing::TestParamInfo<int>& i) {
                             std::string n = states[i.param].name;
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "update available" becomes "update_available". Names must still be
                             // distinct after the replacement.
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

} // namespace
} // namespace velmo::testing
