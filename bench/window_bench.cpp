// The window against two bare SDL2 programs of the same size, in the same
// run, several rounds, as ratios of medians: a GLES window (what a GL-drawn
// window costs at least) and a software-renderer window (what ours costs at
// least). Start to first frame, peak memory, the CPU an open idle window uses
// over 10 s (the installer's start and memory also in Chinese, where the
// header and buttons bring characters from the desktop's CJK font; and the
// bare software window's memory once it has asked the service through
// libcurl, as the installer's first check does), and the CPU time of one
// frame of a page with 100 what's-new entries at scale 1 and 2, drawn in
// this process through the same renderer.
// Then the cost of input: the real window and its frame loop in this process,
// at four sizes, fed wheel steps, pointer moves and keystrokes; for each, the
// CPU time of this process and the frames shown per event. Runs under its own
// Xvfb.
#include "page.h"
#include "process.h"
#include "renderer.h"
#include "stats.h"
#include "theme.h"
#include "ui.h"
#include "widgets.h"
#include "window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <imgui.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmo::testing;
using velmo::bench::Clock;
using velmo::bench::median;

namespace {

const std::string installer = VELMO_BENCH_INSTALLER;
const std::string bareGles = VELMO_BENCH_BARE;
const std::string bareSoftware = VELMO_BENCH_BARE_SOFTWARE;
const std::string bareAsking = VELMO_BENCH_BARE_ASKING;

std::string findWindow(const std::string& display, pid_t pid, const std::string& name) {
    std::string w = capture({"xdotool", "search", "--all", "--pid", std::to_string(pid), "--name", name}, {{"DISPLAY", display}});
    return w.substr(0, w.find('\n'));
}

long kbField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(s.substr(s.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return utime + stime;
}

struct Run {
    double firstFrame;  // seconds; -1 when no frame showed
    long peakKb;        // -1 when the program was gone before it was read
    long byFirstFrameKb;  // the peak when the first frame was seen
};

// Whether the program is still running (not ended, not a zombie) and its window is still there.
bool alive(Process& p, const std::string& display, const std::string& name) {
    return p.running() && !findWindow(display, p.pid(), name).empty();
}

// Watches the X server from this process, a millisecond apart, for a
// program's window (a child of the root window, as there is no window manager
// under Xvfb, with the program's _NET_WM_PID and name) and its pixel at (5, 5).
// Starting xdotool and xtool for every look would take about 20 ms a round,
// more than the difference being measured.
class PixelWatch {
public:
    explicit PixelWatch(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window may go between two requests
        if (d_)
            pidAtom_ = XInternAtom(d_, "_NET_WM_PID", False);
    }
    ~PixelWatch() {
        if (d_)
            XCloseDisplay(d_);
    }
    PixelWatch(const PixelWatch&) = delete;
    PixelWatch& operator=(const PixelWatch&) = delete;

    // The pixel's colour as 0xRRGGBB, or -1 while the window is not shown.
    long pixel(pid_t pid, const std::string& name) {
        if (!d_)
            return -1;
        if (!win_)
            win_ = find(pid, name);
        XWindowAttributes a{};
        if (!win_ || !XGetWindowAttributes(d_, win_, &a) || a.map_state != IsViewable)
            return -1;
        XImage* img = XGetImage(d_, win_, 5, 5, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return -1;
        const long rgb = long(XGetPixel(img, 0, 0) & 0xFFFFFF);
        XDestroyImage(img);
        return rgb;
    }

private:
    Window find(pid_t pid, const std::string& name) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n))
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < n && !found; ++i)
            if (pidOf(children[i]) == pid && nameOf(children[i]) == name)
                found = children[i];
        if (children)
            XFree(children);
        return found;
    }
    long pidOf(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(d_, w, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
                Success &&
            data && format == 32 && count == 1)
            pid = long(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return pid;
    }
    std::string nameOf(Window w) {
        char* raw = nullptr;
        std::string out = XFetchName(d_, w, &raw) && raw ? raw : "";
        if (raw)
            XFree(raw);
        return out;
    }
    Display* d_;
    Atom pidAtom_ = 0;
    Window win_ = 0;
};

// Starts the program and waits until its window shows the #111111 background.
// A language is chosen by LANGUAGE, which glibc reads only under a messages
// locale other than C: de_DE.UTF-8, which tools/setup.sh generates.
Run measure(const std::string& program, const std::string& name, const std::string& display, const std::string& home,
            const std::string& language) {
    PixelWatch watch(display);
    auto t0 = Clock::now();
    Process p({program}, {{"DISPLAY", display}, {"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"},
                          {"XDG_RUNTIME_DIR", home}, {"WAYLAND_DISPLAY", ""}, {"LANGUAGE", language},
                          {"LANG", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", language.empty() ? "" : "de_DE.UTF-8"}});
    double first = -1;
    long byFirst = -1;
    while (Clock::now() - t0 < std::chrono::seconds(30)) {
        if (watch.pixel(p.pid(), name) == 0x111111) {
            first = std::chrono::duration<double>(Clock::now() - t0).count();
            byFirst = kbField(p.pid(), "VmHWM");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long peak = kbField(p.pid(), "VmHWM");
    // Read from a program that had ended, the field is missing or its final value is not ours to trust.
    if (!alive(p, display, "^" + name + "$"))
        peak = -1;
    return {first, peak, byFirst};
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A release of 100 commits, the newest 40 newer than the installed one.
std::shared_ptr<const velmo::Release> hundredChanges() {
    velmo::Release r;
    for (int i = 0; i < 100; ++i) {
        char commit[41];
        std::snprintf(commit, sizeof commit, "%040d", 100 - i);
        r.Changes.push_back({commit, "2025-05-" + std::to_string(10 + i % 20) + "T10:00:00Z",
                             "Change number " + std::to_string(100 - i) + ": tidy the unit frames and the castbar"});
    }
    r.Commit = r.Changes[0].Commit;
    r.File = "VelmoUI-2025-05-10-" + r.Commit.substr(0, 7) + ".zip";
    r.Date = r.Changes[0].Date;
    return std::make_shared<const velmo::Release>(std::move(r));
}

// The median CPU time of one whole frame (layout, drawing, handing the
// pixels to X11) in a window of the installer's size at the given scale:
// every pixel drawn, as after a resize.
double frameCpuMs(float scale, const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    velmo::Renderer::preferSoftware();
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return -1;
    const int w = int(560 * scale), h = int(660 * scale);
    SDL_Window* win = SDL_CreateWindow("frame", 0, 0, w, h, 0);
    auto r = velmo::Renderer::open(win);
    if (!r)
        return -1;
    velmo::Renderer& renderer = *r.value();
    ImGui::CreateContext();
    velmo::Theme theme = velmo::buildTheme(scale, velmo::pageGlyphs()).value();
    velmo::applyStyle(theme);
    if (renderer.uploadFonts())
        return -1;
    velmo::UI ui;
    ui.th = &theme;
    ui.redraw = [] {};
    ui.release = hundredChanges();
    ui.cfg = {"/home/player/Games/World of Warcraft/_classic_beta_/Interface/AddOns", ui.release->Changes[40].Commit, ""};
    ui.installed = true;
    std::vector<double> ms;
    for (int i = 0; i < 60; ++i) {
        double t0 = cpuSeconds();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(float(w), float(h));
        io.DeltaTime = 1.f / 60;
        ImGui::NewFrame();
        velmo::Frame f;
        f.th = &theme;
        f.width = float(w);
        f.height = float(h);
        velmo::pageFrame(ui, f);
        ImGui::Render();
        if (!f.missing.empty()) {  // the first frame brings the entries' characters
            if (velmo::extendTheme(theme, f.missing) || renderer.uploadFonts())
                return -1;
            continue;
        }
        renderer.invalidate();
        renderer.draw(*ImGui::GetDrawData());
        if (i >= 10)  // warm caches first
            ms.push_back((cpuSeconds() - t0) * 1000);
    }
    ImGui::DestroyContext();
    r.value().reset();
    SDL_DestroyWindow(win);
    SDL_Quit();
    return median(ms);
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

// Sets or clears Xft.dpi in the X server's resource database, where the window reads its scale.
bool setXftDpi(const std::string& display, int dpi) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    Window root = DefaultRootWindow(d);
    if (dpi > 0) {
        std::string res = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        XChangeProperty(d, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(res.data()), int(res.size()));
    } else {
        XDeleteProperty(d, root, XA_RESOURCE_MANAGER);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

struct EventCost {
    double cpuMs = -1;   // median CPU time per event
    double frames = -1;  // mean frames shown per event
    double msPerFrame = -1;  // CPU time per frame shown over all events
};

struct SizeCosts {
    int w, h, dpi;
    EventCost scroll, hover, key;
};

// Runs the window's loop until nothing is left to do, for at least settleMs.
bool pumpFor(velmo::Window& w, velmo::UI& ui, velmo::Theme& theme, int settleMs) {
    auto t0 = Clock::now();
    do {
        bool closed = false;
        if (w.pump(ui, theme, closed) || closed)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() - t0 < std::chrono::milliseconds(settleMs));
    return true;
}

// Each event given by send, then the loop run until idle; CPU and frames per event.
template <typename Send>
EventCost eventCost(velmo::Window& w, velmo::UI& ui, velmo::Theme& theme, int events, Send send) {
    std::vector<double> ms;
    double totalMs = 0;
    int frames = 0;
    for (int i = 0; i < events; ++i) {
        const int f0 = w.framesShown();
        const double t0 = cpuSeconds();
        send(i);
        bool closed = false;
        if (w.pump(ui, theme, closed) || closed)
            return {};
        const double spent = (cpuSeconds() - t0) * 1000;
        ms.push_back(spent);
        totalMs += spent;
        frames += w.framesShown() - f0;
        // Wait for what the window system sends back (exposes, motion), uncounted.
        if (!pumpFor(w, ui, theme, 20))
            return {};
    }
    return {median(ms), double(frames) / events, frames > 0 ? totalMs / frames : -1};
}

void pushEvent(SDL_Event e, SDL_Window* win) {
    Uint32 id = SDL_GetWindowID(win);
    if (e.type == SDL_MOUSEWHEEL)
        e.wheel.windowID = id;
    else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
        e.key.windowID = id;
    else if (e.type == SDL_TEXTINPUT)
        e.text.windowID = id;
    SDL_PushEvent(&e);
}

// A key pressed and released; a letter (a to z) types itself.
void keystroke(SDL_Window* win, SDL_Scancode key, char c = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = key;
    e.key.keysym.sym = SDL_GetKeyFromScancode(key);
    pushEvent(e, win);
    if (c) {
        SDL_Event t{};
        t.type = SDL_TEXTINPUT;
        t.text.text[0] = c;
        pushEvent(t, win);
    }
    SDL_Event u = e;
    u.type = SDL_KEYUP;
    u.key.state = SDL_RELEASED;
    pushEvent(u, win);
}

// The window at w × h device pixels with the given Xft.dpi (0: none), a page of 100 entries.
SizeCosts inputCosts(const std::string& display, int w, int h, int dpi) {
    SizeCosts out{w, h, dpi, {}, {}, {}};
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!setXftDpi(display, dpi))
        return out;
    auto opened = velmo::Window::open();
    if (!opened)
        return out;
    velmo::Window& win = *opened.value();
    SDL_Window* sdlWin = win.sdl();
    velmo::Theme theme = velmo::buildTheme(win.scale(), velmo::pageGlyphs()).value();
    velmo::applyStyle(theme);
    velmo::UI ui;
    ui.th = &theme;
    ui.redraw = [&win] { win.requestFrame(); };
    ui.release = hundredChanges();
    ui.cfg = {"/home/player/Games/World of Warcraft/_classic_beta_/Interface/AddOns", ui.release->Changes[40].Commit, ""};
    ui.installed = true;
    SDL_SetWindowSize(sdlWin, w, h);
    SDL_SetWindowInputFocus(sdlWin);
    if (!pumpFor(win, ui, theme, 500))
        return out;
    // Over the list, in the lower part of the page.
    const int x = w / 2, y = h * 3 / 4, step = int(std::lround(56 * win.scale()));
    SDL_WarpMouseInWindow(sdlWin, x, y);
    if (!pumpFor(win, ui, theme, 200))
        return out;
    out.scroll = eventCost(win, ui, theme, 40, [&](int i) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = i < 20 ? -1 : 1;
        pushEvent(e, sdlWin);
    });
    out.hover = eventCost(win, ui, theme, 30, [&](int i) { SDL_WarpMouseInWindow(sdlWin, x, y + (i % 2) * step); });
    {
        std::lock_guard<std::mutex> lk(ui.mu);
        ui.editing = true;
        ui.pathEd.set("/home/player/Games/World of Warcraft/", 37);
        ui.focus.on = &ui.pathEd;
    }
    win.requestFrame();
    if (!pumpFor(win, ui, theme, 300))
        return out;
    keystroke(sdlWin, SDL_SCANCODE_END);  // the focus selected the text: type after it instead
    if (!pumpFor(win, ui, theme, 100))
        return out;
    out.key = eventCost(win, ui, theme, 20, [&](int i) {
        const char c = char('a' + i % 26);
        keystroke(sdlWin, SDL_Scancode(SDL_SCANCODE_A + (c - 'a')), c);
    });
    std::lock_guard<std::mutex> lk(ui.mu);
    if (ui.pathEd.text != "/home/player/Games/World of Warcraft/abcdefghijklmnopqrst")
        out.key = {};  // the keystrokes never reached the editor: nothing was measured
    return out;
}

void printCost(const char* what, const EventCost& c) {
    if (c.cpuMs < 0)
        std::printf(" | %s: failed", what);
    else
        std::printf(" | %s %.2f ms, %.1f frames", what, c.cpuMs, c.frames);
}

} // namespace

// The cost of input at the four sizes.
void inputTable() {
    // A second X server with room for 4K.
    Xvfb big("3840x2160x24");
    std::printf("input, 100 entries (CPU of this process: median per event, frames shown per event):\n");
    std::printf("window | scale | CPU per frame, scrolling | per wheel step | per hover change | per keystroke\n");
    for (SizeCosts c : {SizeCosts{560, 660, 0, {}, {}, {}}, SizeCosts{1920, 1080, 0, {}, {}, {}},
                        SizeCosts{3840, 2160, 0, {}, {}, {}}, SizeCosts{3840, 2160, 192, {}, {}, {}}}) {
        c = inputCosts(big.display(), c.w, c.h, c.dpi);
        std::printf("%d x %d | %d | %.2f ms", c.w, c.h, c.dpi ? c.dpi / 96 : 1, c.scroll.msPerFrame);
        printCost("wheel step", c.scroll);
        printCost("hover", c.hover);
        printCost("keystroke", c.key);
        std::printf("\n");
        // Goals: one frame per event everywhere; at the default size each event
        // within 1 ms; at 4K and scale 2 a wheel step within 8 ms, the others 2.
        const bool small = c.w == 560, big4k = c.dpi == 192;
        if (!small && !big4k)
            continue;
        const double wheelGoal = small ? 1 : 8, otherGoal = small ? 1 : 2;
        auto within = [](const EventCost& e, double ms) { return e.cpuMs >= 0 && e.cpuMs <= ms && e.frames == 1.0; };  // 0: not drawn
        std::printf("  goal (one frame each; wheel <= %.0f ms, hover and keystroke <= %.0f ms): %s\n", wheelGoal,
                    otherGoal,
                    verdict(within(c.scroll, wheelGoal) && within(c.hover, otherGoal) && within(c.key, otherGoal)));
    }
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "input") {  // the frame and input figures alone
        Xvfb x;
        std::printf("one whole frame, 100 entries: %.2f ms CPU at scale 1, %.2f ms at scale 2\n", frameCpuMs(1, x.display()),
                    frameCpuMs(2, x.display()));
        inputTable();
        return 0;
    }
    // "start N": only the first frame and peak memory, N rounds.
    const bool startOnly = argc > 1 && std::string(argv[1]) == "start";
    const int rounds = argc > 1 + startOnly ? std::atoi(argv[1 + startOnly]) : 5;
    Xvfb x;
    char tmpl[] = "/tmp/velmo-wbench-XXXXXX";
    std::string home = ::mkdtemp(tmpl);
    struct Program {
        const char* label;
        std::string path, name, language;
        std::vector<double> first, mem, memByFirst;
    };
    std::vector<Program> programs{{"installer", installer, "Velmo UI Installer", "", {}, {}, {}},
                                  {"bare GLES", bareGles, "bare", "", {}, {}, {}},
                                  {"bare software", bareSoftware, "bare", "", {}, {}, {}},
                                  {"installer zh_CN", installer, "Velmo UI Installer", "zh_CN", {}, {}, {}},
                                  {"bare, asking", bareAsking, "bare", "", {}, {}, {}}};
    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d:", r + 1);
        for (Program& p : programs) {
            // Xvfb sometimes refuses a connection while it is being polled hard: one retry.
            Run a = measure(p.path, p.name, x.display(), home, p.language);
            if (a.firstFrame < 0)
                a = measure(p.path, p.name, x.display(), home, p.language);
            if (a.firstFrame < 0) {
                std::fprintf(stderr, "\n%s never showed its first frame\n", p.label);
                return 1;
            }
            if (a.peakKb <= 0) {
                std::fprintf(stderr, "\n%s was gone before its peak memory was read\n", p.label);
                return 1;
            }
            p.first.push_back(a.firstFrame);
            p.mem.push_back(double(a.peakKb));
            p.memByFirst.push_back(double(a.byFirstFrameKb));
            std::printf("  %s %.3f s %.1f MiB;", p.label, a.firstFrame, double(a.peakKb) / 1024);
        }
        std::printf("\n");
    }
    for (const Program& p : programs)
        std::printf("median %-14s first frame %.4f s, peak memory %.1f MiB (%.1f MiB by its first frame)\n", p.label,
                    median(p.first), median(p.mem) / 1024, median(p.memByFirst) / 1024);
    const Program &ours = programs[0], &gles = programs[1], &soft = programs[2], &chinese = programs[3],
                  &asking = programs[4];
    double firstRatio = median(ours.first) / median(gles.first);
    double memRatio = median(ours.mem) / median(gles.mem);
    const double firstSoft = median(ours.first) / median(soft.first), memSoft = median(ours.mem) / median(soft.mem);
    std::printf("first frame: %.2f x the bare GLES window (goal <= 0.75): %s; %.2f x the bare software window "
                "(goal <= 1.3): %s\n",
                firstRatio, verdict(firstRatio <= 0.75), firstSoft, verdict(firstSoft <= 1.3));
    std::printf("peak memory: %.2f x the bare GLES window (goal <= 0.5): %s; %.2f x the bare software window "
                "(goal <= 1.3): %s\n",
                memRatio, verdict(memRatio <= 0.5), memSoft, verdict(memSoft <= 1.3));
    double chineseRatio = median(chinese.first) / median(ours.first);
    std::printf("  (by the first frame, before the window's first check: peak memory %.2f x the bare software window)\n",
                median(ours.memByFirst) / median(soft.memByFirst));
    // The first check's cost in any program: the bare software window that then
    // opens libcurl and asks the service once, as the installer does.
    std::printf("  (the bare software window that then asks the service through libcurl: peak memory %.2f x the bare "
                "software window; the installer %.2f x that)\n",
                median(asking.mem) / median(soft.mem), median(ours.mem) / median(asking.mem));
    std::printf("in Chinese: first frame %.2f x English (goal <= 1.5): %s; peak memory %.2f x English\n", chineseRatio,
                verdict(chineseRatio <= 1.5), median(chinese.mem) / median(ours.mem));
    if (startOnly)
        return 0;

    // An ended program or one without its window uses no CPU either: both are
    // checked before and after the idle time, so that only an open window counts.
    Process idle({installer}, {{"DISPLAY", x.display()}, {"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"},
                               {"XDG_RUNTIME_DIR", home}, {"WAYLAND_DISPLAY", ""}});
    const std::string idleName = "^" + programs[0].name + "$";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    bool open = alive(idle, x.display(), idleName);
    long before = cpuTicks(idle.pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    long ticks = cpuTicks(idle.pid()) - before;
    open = open && alive(idle, x.display(), idleName);
    double cpu = 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / 10.0;
    if (!open)
        std::printf("idle window: the installer or its window was gone during the 10 s: NOT MET\n");
    else
        std::printf("idle window: %.2f %% CPU over 10 s (goal 0): %s\n", cpu, verdict(ticks == 0));

    double ms1 = frameCpuMs(1, x.display());
    double ms2 = frameCpuMs(2, x.display());
    std::printf("one frame, 100 entries: %.2f ms CPU at scale 1 (goal <= 3 ms): %s; %.2f ms at scale 2\n", ms1,
                verdict(ms1 >= 0 && ms1 <= 3), ms2);

    inputTable();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);  // a scratch folder: one left behind is no failure
    return 0;
}
