// The renderer's fast paths and damage against SDL drawing each frame whole.
// A window of SDL's dummy video driver (an offscreen framebuffer) is drawn
// frame after frame the way the installer's window is: pixman's fills and
// blits, only the damaged parts redrawn. After every event its pixels must
// equal a whole redraw through the same fast paths exactly, and the plain
// path (SDL's triangles only) within the antialiasing tolerance below.
#include "harness.h"
#include "renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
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

struct FreeSurface {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, FreeSurface>;

struct Difference {
    long pixels = 0;
    int worst = 0;  // the largest difference in one channel
    int x = -1, y = -1;
};

Difference compare(const SDL_Surface* a, const SDL_Surface* b) {
    Difference d;
    for (int y = 0; y < a->h; ++y) {
        auto* pa = reinterpret_cast<const uint32_t*>(static_cast<const char*>(a->pixels) + y * a->pitch);
        auto* pb = reinterpret_cast<const uint32_t*>(static_cast<const char*>(b->pixels) + y * b->pitch);
        for (int x = 0; x < a->w; ++x) {
            uint32_t u = pa[x] & 0xFFFFFF, v = pb[x] & 0xFFFFFF;
            if (u == v)
                continue;
            int worst = 0;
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

    // Paints the window with the marker, draws the harness's last frame in
    // it, and returns the whole redraw of that frame. Afterwards the window
    // holds the whole redraw, as a renderer that drew right would have left it.
    Surface drawOverMarker(SDL_Surface*& shown) {
        ImDrawData* dd = ImGui::GetDrawData();
        const int w = int(std::lround(dd->DisplaySize.x)), h = int(std::lround(dd->DisplaySize.y));
        resizeTo(w, h);
        takeAtlas();
        shown = SDL_GetWindowSurface(win_);
        SDL_SetClipRect(shown, nullptr);  // SDL's renderer leaves its last clip on the surface
        SDL_FillRect(shown, nullptr, SDL_MapRGB(shown->format, 0xFF, 0x00, 0xFF));
        draw(*shown_, *dd);
        return redraw(w, h, true, *dd);
    }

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

std::shared_ptr<const Release> changes(int n) {
    Release r;
    for (int i = 0; i < n; ++i) {
        char commit[41];
        std::snprintf(commit, sizeof commit, "%040d", n - i);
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
         ui.cfg = {"/tmp/velmo-pixels/Interface/AddOns", ui.release->Changes[40].Commit, ""};
         ui.installed = true;
     }},
    {"editing a folder that is not there",
     [](UI& ui) {
         ui.release = changes(12);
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
            float notches = float(pick(7) - 3);
            what << "wheel " << notches;
            h.wheel(W / 2, H * 0.8f, notches);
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

// A fixed round of what a player does, each frame drawn over a marker colour:
// exactly the tiles whose pixels changed are drawn again, each just as a
// whole redraw draws it, and every other tile keeps the marker.
TEST(DamageTiles, ExactlyTheChangedTilesAreDrawnAgain) {
    Pixels px;
    ASSERT_TRUE(px.fast()) << "the dummy window's software renderer took no fast path: nothing would be tested";
    Harness h(1, 560, 660);
    auto ui = h.bareUI();
    states[0].set(*ui);
    h.settle();
    std::vector<std::pair<std::string, std::function<void()>>> steps{{"the first frame", [] {}}};
    for (const Drawn& d : h.drawn())
        if (d.kind == Drawn::Kind::Button && d.enabled) {
            const float x = d.x + d.w / 2, y = d.y + d.h / 2;
            steps.emplace_back("hover " + d.text, [&h, x, y] { h.moveTo(x, y); });
        }
    ASSERT_GE(steps.size(), 3u) << "the page drew fewer than two enabled buttons";
    steps.emplace_back("hover an entry", [&h] { h.moveTo(200, 500); });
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
    steps.emplace_back("resize", [&h] {
        h.resize(700, 800);
        h.settle();
    });
    steps.emplace_back("resize back", [&h] {
        h.resize(560, 660);
        h.settle();
    });
    steps.emplace_back("to another size and back between two frames", [&] {
        px.bounce();
        h.frame();
    });
    Surface before;
    constexpr int tile = 64;
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        step();
        SDL_Surface* shown = nullptr;
        Surface whole = px.drawOverMarker(shown);
        std::vector<bool> changed = changedTiles(before.get(), whole.get(), tile);
        if (what.find("between two frames") != std::string::npos)
            changed.assign(changed.size(), true);  // a new surface: nothing of the last frame is in it
        const int cols = (shown->w + tile - 1) / tile;
        int redrawn = 0;
        for (size_t i = 0; i < changed.size(); ++i) {
            const int tx = int(i) % cols, ty = int(i) / cols;
            const TileShows t = tileShows(shown, whole.get(), tx, ty, tile);
            redrawn += changed[i];
            EXPECT_EQ(t, changed[i] ? TileShows::Redraw : TileShows::Marker)
                << "the tile at " << tx * tile << "," << ty * tile << (changed[i] ? " changed" : " did not change")
                << (t == TileShows::Marker ? " and kept the marker" : t == TileShows::Redraw ? " and was drawn again" : " and holds neither the marker nor a whole redraw's pixels");
        }
        if (what.rfind("hover", 0) == 0 || what == "Tab") {
            EXPECT_GT(redrawn, 0) << "the step changed nothing: it tests nothing";
        }
        SDL_SetClipRect(shown, nullptr);
        SDL_BlitSurface(whole.get(), nullptr, shown, nullptr);
        before = std::move(whole);
    }
}

INSTANTIATE_TEST_SUITE_P(PageStates, PixelsTest, ::testing::Range(0, int(std::size(states))),
                         [](const ::testing::TestParamInfo<int>& i) {
                             std::string n = states[i.param].name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

} // namespace
} // namespace velmo::testing
