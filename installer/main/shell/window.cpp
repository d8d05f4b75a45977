#include "window.h"

#include "check.h"
#include "controller.h"
#include "display.h"
#include "editor.h"
#include "imgui_compat.h"
#include "page.h"
#include "renderer.h"
#include "theme.h"
#include "translate.h"
#include "ui.h"
#include "widgets.h"
#include "window_identity.h"

#include <SDL.h>
#include <imgui.h>
#include VELMO_IMGUI_SDL2_BACKEND
#if VELMO_IMGUI_INPUT_EVENTS
#include <imgui_internal.h>  // the input queue
#endif
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace velmo {

namespace {

constexpr int widthDp = 560, heightDp = 660, minWidthDp = 460, minHeightDp = 520;

Error sdlError(const char* what) { return Error(joinedText(what, SDL_GetError())); }

// Line breaks pasted into the one-line editor become spaces.
const char* pasteText(void*) {
    static std::string text;
    char* raw = SDL_GetClipboardText();
    text = oneLine(raw ? raw : "");
    SDL_free(raw);
    return text.c_str();
}

void copyText(void*, const char* text) { SDL_SetClipboardText(text); }

// The page is laid out in device pixels; SDL reports the pointer in window units.
void forward(SDL_Event e, float pixelsPerUnit) {
#if VELMO_IMGUI_INPUT_EVENTS
    // The backend queues the pointer from motion events: scale them on the way in.
    if (e.type == SDL_MOUSEMOTION) {
        e.motion.x = static_cast<Sint32>(std::lround(static_cast<float>(e.motion.x) * pixelsPerUnit));
        e.motion.y = static_cast<Sint32>(std::lround(static_cast<float>(e.motion.y) * pixelsPerUnit));
    }
#else
    (void)pixelsPerUnit;  // 1.86 keeps no queue: drawFrame sets the pointer from the motion events
#endif
    ImGui_ImplSDL2_ProcessEvent(&e);
}

// Where the window's own events last put the pointer, in window units;
// nowhere once it left the window. And the buttons pressed since the last
// frame, which 1.86 shows held for that frame however soon they went up.
struct Pointer {
    ImVec2 at{-FLT_MAX, -FLT_MAX};
    bool left = false;  // it went out of the window since the last frame
    bool pressed[3] = {};
    void follow(const SDL_Event& e) {
        if (e.type == SDL_MOUSEMOTION) {
            at = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            left = false;
        } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            at = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            // (ImGui's order: left, right, middle)
            if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button <= SDL_BUTTON_RIGHT)
                pressed[e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2] = true;
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE && !ImGui::IsAnyMouseDown()) {
            at = ImVec2(-FLT_MAX, -FLT_MAX);
            left = true;
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_ENTER) {
            left = false;
        }
    }
    ImVec2 inPixels(float ratio) const { return at.x > -FLT_MAX ? ImVec2(at.x * ratio, at.y * ratio) : at; }
};

// What ImGui's SDL backend does before each frame, but for its look at the
// pointer's place: focused, it asks SDL for the pointer's place on the whole
// screen, and on X11 after any wheel step or click SDL asks the X server
// (two round trips in every such frame) though the motion events have told
// it. The window's size in window units, the time since the last frame, the
// buttons and the capture of a drag that leaves the window.
void newFrame(SDL_Window* win, Pointer& pointer, Uint64& lastTime) {
    ImGuiIO& io = ImGui::GetIO();
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    if (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED)
        w = h = 0;
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    const Uint64 now = SDL_GetPerformanceCounter();
    io.DeltaTime = lastTime > 0 && now > lastTime
                       ? static_cast<float>(double(now - lastTime) / double(SDL_GetPerformanceFrequency()))
                       : 1.0f / 60.0f;
    lastTime = now;
#if VELMO_IMGUI_INPUT_EVENTS
    if (pointer.left)  // the backend's NewFrame would say so; it is not called
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
#else
    const Uint32 held = SDL_GetMouseState(nullptr, nullptr);
    const Uint32 masks[3] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK};
    for (int b = 0; b < 3; ++b)
        io.MouseDown[b] = pointer.pressed[b] || (held & masks[b]) != 0;
#endif
    pointer.left = false;
    std::fill(std::begin(pointer.pressed), std::end(pointer.pressed), false);
    SDL_CaptureMouse(ImGui::IsAnyMouseDown() ? SDL_TRUE : SDL_FALSE);
}

// Selected messages become the primary selection, and a middle click pastes
// it into the editor, where SDL has it (2.26 and later; X11 and Wayland).
void usePrimarySelection(Frame& f) {
#if SDL_VERSION_ATLEAST(2, 26, 0)
    f.setPrimary = [](const std::string& text) { SDL_SetPrimarySelectionText(text.c_str()); };
    f.getPrimary = [] {
        char* raw = SDL_GetPrimarySelectionText();
        std::string text = raw ? raw : "";
        SDL_free(raw);
        return text;
    };
#else
    (void)f;
#endif
}

// ImGui 1.86 keeps the state of keys and buttons, not a queue of presses:
// a key that goes down and up again between two frames is never seen
// pressed. So a batch of events ends before one that changes a key or
// button that the batch has changed already; everything else waits for
// the same frame, a keystroke's text with its key.
int inputOf(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.keysym.scancode;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return SDL_NUM_SCANCODES + e.button.button;
    default: return -1;
    }
}

// Where the pointer is when a button goes up decides what it clicked, and
// 1.86 reads the pointer once per frame: once a batch changed a button, a
// move ends it too.
bool movesAfterAButton(const SDL_Event& e, const std::vector<int>& changed) {
    return e.type == SDL_MOUSEMOTION &&
           std::any_of(changed.begin(), changed.end(), [](int input) { return input >= SDL_NUM_SCANCODES; });
}

// A key going up changes nothing drawn: it waits, without a frame of its own,
// for whatever comes next.
bool wantsFrame(const SDL_Event& e) { return e.type != SDL_KEYUP; }

// Input that ImGui has been given but not yet taken in (newer ImGui takes
// some events one frame at a time).
bool inputQueued() {
#if VELMO_IMGUI_INPUT_EVENTS
    return ImGui::GetCurrentContext()->InputEventsQueue.Size > 0;
#else
    return false;
#endif
}

struct FreeCursor {
    void operator()(SDL_Cursor* c) const { SDL_FreeCursor(c); }
};

// The pointer's shape as the frame just laid out asks for it. ImGui's
// backend would set it only at the start of the next frame, an event later.
// Each shape is loaded from the desktop's cursor theme when first shown.
struct Cursors {
    std::unique_ptr<SDL_Cursor, FreeCursor> arrow, text;
    ImGuiMouseCursor shown = ImGuiMouseCursor_Arrow;  // the window's own until a change
    void follow() {
        const ImGuiMouseCursor c = ImGui::GetMouseCursor() == ImGuiMouseCursor_TextInput ? ImGuiMouseCursor_TextInput
                                                                                          : ImGuiMouseCursor_Arrow;
        if (c == shown)
            return;
        shown = c;
        const bool isText = c == ImGuiMouseCursor_TextInput;
        std::unique_ptr<SDL_Cursor, FreeCursor>& cur = isText ? text : arrow;
        if (!cur)
            cur.reset(SDL_CreateSystemCursor(isText ? SDL_SYSTEM_CURSOR_IBEAM : SDL_SYSTEM_CURSOR_ARROW));
        if (cur)
            SDL_SetCursor(cur.get());
    }
};

} // namespace

struct Window::Impl {
    SDL_Window* win = nullptr;
    std::unique_ptr<Renderer> renderer;
    Uint32 redrawEvent = 0;
    bool imguiSdl = false;

    ~Impl() {
        cursors.reset();
        controllers.reset();
        if (imguiSdl)
            ImGui_ImplSDL2_Shutdown();
        if (ImGui::GetCurrentContext())
            ImGui::DestroyContext();
        renderer.reset();
        if (win)
            SDL_DestroyWindow(win);
        SDL_Quit();
    }

    float dpScale = 1;  // X11: window pixels per dp (Wayland scales through the drawable)

    Error setUpAfterFirstFrame();

    // Drawable pixels per window unit.
    float pixelRatio() const {
        int w = 0, h = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(win, &w, &h);
        renderer->outputSize(dw, dh);
        return w > 0 && dw > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.f;
    }
    float scale() const { return pixelRatio() * dpScale; }

    // The frame loop's state between steps.
    Frame frame;
    bool started = false;
    bool due = true;                 // a frame is due: the first one, or one asked for
    std::vector<int> changedInputs;  // keys and buttons changed since the last frame
    bool focusGained = false;        // the settings are read again: another process may have changed them
    bool fontsUploaded = false;
    int framesShown = 0;
    std::unique_ptr<Cursors> cursors;
    std::unique_ptr<Controllers> controllers;
    Pointer pointer;
    Uint64 lastTime = 0;  // when the last frame began, in SDL's counter
};

Result<std::unique_ptr<Window>> Window::open() {
    std::unique_ptr<Window> w(new Window());
    w->impl_ = std::make_unique<Impl>();
    Impl& m = *w->impl_;
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    chooseVideoDriver();
    nameWindowClass();
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return sdlError(tr("can't open a window"));
    if (std::string(SDL_GetCurrentVideoDriver()) == "x11") {
        sayLostXConnectionOnce();
        m.dpScale = xftScale();
    }
    auto px = [&m](int dp) { return static_cast<int>(std::lround(dp * m.dpScale)); };
    m.redrawEvent = SDL_RegisterEvents(1);
    Renderer::preferSoftware();
    m.win = SDL_CreateWindow("Velmo UI Installer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, px(widthDp), px(heightDp),
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!m.win)
        return sdlError(tr("can't open a window"));
    SDL_SetWindowMinimumSize(m.win, px(minWidthDp), px(minHeightDp));
    Result<std::unique_ptr<Renderer>> r = Renderer::open(m.win);
    if (!r)
        return r.error();
    m.renderer = std::move(r).value();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;  // the loop sets the pointer's shape
    m.cursors = std::make_unique<Cursors>();
    m.controllers = std::make_unique<Controllers>();
    return w;
}

// What the first frame does not need, set up once it is shown. ImGui's SDL
// backend: the first frame takes no input, and the backend loads nine pointer
// shapes from the desktop's cursor theme (the loop shows its own), most of a
// millisecond; events that came before wait in SDL's queue. The window's icon:
// decoded and sent to the X server as a quarter of a megabyte of pixels.
Error Window::Impl::setUpAfterFirstFrame() {
    setWindowIcon(win);
#if VELMO_IMGUI_INPUT_EVENTS
    imguiSdl = ImGui_ImplSDL2_InitForSDLRenderer(win, renderer->sdl());
#else
    imguiSdl = ImGui_ImplSDL2_InitForSDLRenderer(win);
#endif
    if (!imguiSdl)
        return Error(tr("can't set up the window's input"));
    ImGuiIO& io = ImGui::GetIO();
    io.GetClipboardTextFn = pasteText;
    io.SetClipboardTextFn = copyText;
    return {};
}

Window::~Window() = default;

float Window::scale() const { return impl_->scale(); }

void Window::requestFrame() {
    SDL_Event e{};
    e.type = impl_->redrawEvent;
    SDL_PushEvent(&e);
}

Error Window::run(UI& ui, Theme& theme, const std::function<void()>& afterFirstFrame) {
    bool shown = false;
    for (;;) {
        bool closed = false;
        if (Error err = step(ui, theme, true, closed))
            return err;
        if (closed)
            return {};
        if (!shown && impl_->framesShown > 0) {
            shown = true;
            if (afterFirstFrame)
                afterFirstFrame();
        }
    }
}

Error Window::pump(UI& ui, Theme& theme, bool& closed) {
    closed = false;
    while (!closed) {
        bool idle = false;
        if (Error err = step(ui, theme, false, closed, &idle))
            return err;
        if (idle)
            return {};
    }
    return {};
}

SDL_Window* Window::sdl() const { return impl_->win; }

int Window::framesShown() const { return impl_->framesShown; }

// One batch of events and the frame it asks for. Waits for the next event when
// nothing is due and wait is set; otherwise reports idle.
Error Window::step(UI& ui, Theme& theme, bool wait, bool& closed, bool* idle) {
    Impl& m = *impl_;
    if (!m.started) {
        usePrimarySelection(m.frame);
        endUnderStateLock(&ui.mu);
        m.started = true;
    }
    // Each look at SDL's queue reads the display server's connection (a few
    // system calls): the queue is taken as the last look left it, and the
    // wait, which looks first itself, is not preceded by a look of its own.
    const bool pumped = !m.due;
    if (pumped) {
        if (!wait && !SDL_PollEvent(nullptr)) {
            *idle = true;
            return {};
        }
        if (wait && !SDL_WaitEvent(nullptr))
            return sdlError(tr("the window system failed"));
    }
    if (m.imguiSdl)  // (none before the first frame)
        if (Error err = takeEvents(closed, pumped); err || closed)
            return err;
    if (m.focusGained) {
        m.focusGained = false;
        startTakeInSettings(ui);
    }
    if (!m.due)
        return {};
    m.due = m.controllers->beforeFrame(ui);  // a controller's press: a frame of its own
    m.changedInputs.clear();
    Error err = drawFrame(ui, theme);
    m.controllers->afterFrame();
    if (!err && !m.imguiSdl && m.framesShown > 0)
        err = m.setUpAfterFirstFrame();
    return err;
}

Error Window::takeEvents(bool& closed, bool pumped) {
    Impl& m = *impl_;
    if (!pumped)
        SDL_PumpEvents();
    const float eventRatio = m.pixelRatio();  // SDL took the whole batch in when it was pumped
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        const int input = inputOf(e);
        if ((input >= 0 && std::find(m.changedInputs.begin(), m.changedInputs.end(), input) != m.changedInputs.end()) ||
            movesAfterAButton(e, m.changedInputs)) {
            m.due = true;  // the frame first, then this event
            return {};
        }
        SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (m.controllers->take(e, m.due))
            continue;
        if (input >= 0)
            m.changedInputs.push_back(input);
        forward(e, eventRatio);
        m.pointer.follow(e);
        if (e.type == SDL_QUIT && waylandConnectionLost(m.win))
            return Error(tr("lost the connection to the Wayland compositor"));
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            closed = true;
            return {};
        }
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            m.renderer->exposed();
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            m.focusGained = true;
        m.due = m.due || wantsFrame(e);
    }
    return {};
}

// Lays the page out and draws it once. Where the layout leaves work for a
// next one (a click for the event phase, characters the atlas lacked, input
// ImGui takes one frame at a time), it is laid out again before anything
// is drawn: one event, one frame shown.
Error Window::drawFrame(UI& ui, Theme& theme) {
    Impl& m = *impl_;
    Frame& frame = m.frame;
    constexpr int maxLayouts = 4;
    for (int layout = 1;; ++layout) {
        const float ratio = m.pixelRatio(), s = ratio * m.dpScale;
        if (s != theme.scale) {
            Result<Theme> t = buildTheme(s, theme.glyphs);  // what the atlas held, at the new scale
            if (!t)
                return t.error();
            theme = t.value();
            applyStyle(theme);
            m.fontsUploaded = false;
        }
        if (!m.fontsUploaded) {
            if (Error err = m.renderer->uploadFonts())
                return err;
            m.fontsUploaded = true;
        }
        ImGuiIO& io = ImGui::GetIO();
        newFrame(m.win, m.pointer, m.lastTime);
        // Lay out in device pixels: SDL gives the window's size in window units.
        io.DisplaySize = ImVec2(io.DisplaySize.x * ratio, io.DisplaySize.y * ratio);
        io.DisplayFramebufferScale = ImVec2(1, 1);
#if !VELMO_IMGUI_INPUT_EVENTS
        io.MousePos = m.pointer.inPixels(ratio);  // not the backend's global state: see imgui_compat.h
#endif
        ImGui::NewFrame();
        frame.th = &theme;
        frame.width = io.DisplaySize.x;
        frame.height = io.DisplaySize.y;
        frameHoldsStateLock(true);
        const bool more = pageFrame(ui, frame);
        frameHoldsStateLock(false);
        ImGui::Render();
        if (!frame.missing.empty()) {
            // Not shown: laid out again at once, after the atlas has grown to the new characters.
            if (Error err = extendTheme(theme, frame.missing))
                return err;
            frame.missing = {};
            m.fontsUploaded = false;
            continue;
        }
        if ((more || inputQueued()) && layout < maxLayouts)
            continue;
        m.renderer->draw(*ImGui::GetDrawData());
        ++m.framesShown;
        m.cursors->follow();
        if (more || inputQueued())
            m.due = true;  // still more after several layouts: another frame
        return {};
    }
}

} // namespace velmo
