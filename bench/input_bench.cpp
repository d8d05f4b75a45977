// The cost of input as the player feels it: the real program, started as a
// player starts it, against the loopback service with 100 what's-new entries,
// and beside it a GTK 3 page with the same parts (run by gtk_probe.py), both
// in the same Xvfb and driven the same way: XTEST input through the display
// server (xdotool), at the default size and at 3840 × 2160 scale 2 (ours by
// Xft.dpi 192, GTK by GDK_SCALE=2). For each event the CPU time of the whole
// process (all its threads, from /proc/PID/task/*/schedstat) from before the
// input until the program has gone quiet again, the median of 40; frames shown
// per event counted in the program itself (VELMO_FRAME_FD). The mean from
// /proc/PID/stat's clock ticks is printed beside it as a coarse cross-check,
// and last the median of the program's and the X server's CPU together: GTK
// has the server compose its pixels (cairo on Xlib), we compose ours.
//
//   input_bench [EVENTS] [ROUNDS]     (default 40, 1)
//
// With more than one round, each size is run that many times, GTK first in
// every other round, and the median of the rounds' ratios is the figure.
//
// With VELMO_BENCH_PERF set to a folder, each program's input is sampled
// there by perf record (LABEL-wheel.data, -hover, -key), to see where it goes.
#include "config.h"
#include "harness.h"
#include "process.h"
#include "release.h"
#include "service.h"
#include "stats.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmo::testing;
using velmo::bench::Clock;
using velmo::bench::median;
namespace fs = std::filesystem;
namespace testservice = velmo::testservice;
using namespace std::chrono_literals;

namespace {

const std::string installer = VELMO_LOOPBACK_BINARY;
const std::string xtool = VELMO_XTOOL;
const std::string probe = VELMO_GTK_PROBE;
const std::string gtkPage = VELMO_GTK_PAGE;
constexpr int servicePort = VELMO_LOOPBACK_PORT;

// CPU time of every thread the process has now, in nanoseconds.
long long cpuNs(pid_t pid) {
    long long sum = 0;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(t.path() / "schedstat");
        long long ns = 0;
        if (in >> ns)
            sum += ns;
    }
    return sum;
}

// utime + stime of the process (exited threads included), in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.rfind(')') == std::string::npos)
        return 0;
    std::istringstream rest(s.substr(s.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> f; ++i) {
        if (i == 14)
            utime = std::stol(f);
        if (i == 15)
            stime = std::stol(f);
    }
    return utime + stime;
}

struct Spot {
    int x = 0, y = 0;
};

// Where the benchmark points, in the window's device pixels.
struct Places {
    Spot list, hoverOn, hoverOff, editor;
};

// A program under test: its process, its window, and (ours) the frames it tells of.
struct Target {
    std::string label, display;
    std::optional<Process> proc;
    std::string win;
    int frames = -1;  // the pipe's reading end; -1 when the program does not tell
    Places at;

    ~Target() {
        proc.reset();
        if (frames >= 0)
            ::close(frames);
    }
    pid_t pid() const { return proc->pid(); }
    // With VELMO_BENCH_SHOTS set to a folder, the window as it is at a stage, to see what was driven.
    void shot(const std::string& stage) const {
        if (const char* dir = std::getenv("VELMO_BENCH_SHOTS"))
            capture({xtool, "shot", win, std::string(dir) + "/" + label + "-" + stage + ".png"}, {{"DISPLAY", display}});
    }
    std::string xdo(std::vector<std::string> args) const {
        args.insert(args.begin(), "xdotool");
        return capture(args, {{"DISPLAY", display}});
    }
    // The pointer to a place before input that is not measured. Moved there
    // twice: SDL 2.26 with ImGui 1.86 learns of an XTEST move only at the
    // next one, which the hover figures show (this is not done for them).
    void pointTo(Spot s) const {
        xdo({"mousemove", "--window", win, "--sync", std::to_string(s.x + 1), std::to_string(s.y)});
        std::this_thread::sleep_for(30ms);
        xdo({"mousemove", "--window", win, "--sync", std::to_string(s.x), std::to_string(s.y)});
        settle(100ms);
    }
    // Frames told since the last call.
    int takeFrames() const {
        if (frames < 0)
            return 0;
        char buf[256];
        int n = 0;
        for (ssize_t r; (r = ::read(frames, buf, sizeof buf)) > 0;)
            n += int(r);
        return n;
    }
    // Until the CPU time has not moved for quiet, at most bound; false when it kept moving.
    bool settle(std::chrono::milliseconds quiet, std::chrono::milliseconds bound = 5s) const {
        const auto t0 = Clock::now();
        long long last = cpuNs(pid());
        auto still = Clock::now();
        while (Clock::now() - t0 < bound) {
            std::this_thread::sleep_for(2ms);
            const long long now = cpuNs(pid());
            if (now != last) {
                last = now;
                still = Clock::now();
            } else if (Clock::now() - still >= quiet) {
                return true;
            }
        }
        return false;
    }
};

struct Cost {
    double medianMs = -1, meanMs = -1, ticksMeanMs = -1, frames = -1;  // frames: -1 when not counted
    double withServerMs = -1;  // the median of the program's and the display server's CPU together
};

// The X server: where a toolkit that draws through it (GTK's cairo on Xlib)
// has its pixels composed, and where ours are copied from shared memory.
pid_t displayServer = 0;

// Each input, then the wait until the program has answered (ours: a frame
// shown; GTK: its CPU time moved) and gone quiet for 60 ms.
Cost measure(const Target& t, int events, const std::function<void(int)>& send) {
    std::vector<double> ms, withServer;
    int frames = 0;
    t.takeFrames();
    const long ticks0 = cpuTicks(t.pid());
    for (int i = 0; i < events; ++i) {
        const long long c0 = cpuNs(t.pid()), x0 = cpuNs(displayServer);
        send(i);
        const auto t0 = Clock::now();
        int shown = 0;
        while (Clock::now() - t0 < 2s) {
            shown += t.takeFrames();
            if (t.frames >= 0 ? shown > 0 : cpuNs(t.pid()) != c0)
                break;
            std::this_thread::sleep_for(1ms);
        }
        t.settle(60ms);
        shown += t.takeFrames();
        frames += shown;
        ms.push_back(double(cpuNs(t.pid()) - c0) / 1e6);
        withServer.push_back(ms.back() + double(cpuNs(displayServer) - x0) / 1e6);
        // What the window system sends back late (exposes, crossings) stays out of the next event.
        t.settle(60ms);
    }
    Cost c;
    c.medianMs = median(ms);
    c.withServerMs = median(withServer);
    double sum = 0;
    for (double m : ms)
        sum += m;
    c.meanMs = sum / double(events);
    c.ticksMeanMs = double(cpuTicks(t.pid()) - ticks0) * 1000.0 / double(sysconf(_SC_CLK_TCK)) / double(events);
    c.frames = t.frames >= 0 ? double(frames) / double(events) : -1;
    return c;
}

struct Costs {
    Cost wheel, hover, key;
};

// One kind of input measured; with VELMO_BENCH_PERF, sampled by perf record meanwhile.
Cost profiled(const Target& t, const std::string& kind, const std::function<Cost()>& run) {
    std::optional<Process> perf;
    if (const char* dir = std::getenv("VELMO_BENCH_PERF"))
        perf.emplace(std::vector<std::string>{"perf", "record", "-q", "-e", "cpu-clock", "-F", "10000", "--call-graph", "dwarf,16384", "-p",
                                              std::to_string(t.pid()), "-o",
                                              std::string(dir) + "/" + t.label + "-" + kind + ".data"});
    Cost c = run();
    if (perf) {
        perf->signal(SIGINT);
        perf->waitExit(10s);
    }
    return c;
}

// The three kinds of input: wheel steps over the list (half down, half back
// up), the pointer onto and off the "Check for updates" button, and
// keystrokes at the end of the folder's text.
Costs drive(Target& t, int events, const std::function<void()>& openEditor) {
    Costs out;
    t.xdo({"windowfocus", "--sync", t.win});
    t.pointTo(t.at.list);
    t.settle(300ms);
    t.shot("start");
    if (std::getenv("VELMO_BENCH_SHOTS"))
        std::fprintf(stderr, "%s: %s", t.label.c_str(), t.xdo({"getwindowgeometry", t.win}).c_str());
    out.wheel = profiled(t, "wheel", [&] { return measure(t, events, [&](int i) { t.xdo({"click", i < events / 2 ? "5" : "4"}); }); });
    t.shot("wheeled");
    out.hover = profiled(t, "hover", [&] {
        return measure(t, events, [&](int i) {
            const Spot s = i % 2 ? t.at.hoverOff : t.at.hoverOn;
            t.xdo({"mousemove", "--window", t.win, std::to_string(s.x), std::to_string(s.y)});
        });
    });
    openEditor();
    t.settle(500ms, 10s);
    t.xdo({"key", "End"});
    t.settle(300ms);
    t.shot("editor");
    out.key = profiled(t, "key", [&] { return measure(t, events, [&](int i) { t.xdo({"key", std::string(1, char('a' + i % 26))}); }); });
    t.shot("typed");
    return out;
}

std::string findWindow(const std::string& display, pid_t pid, const std::string& name) {
    for (auto t0 = Clock::now(); Clock::now() - t0 < 30s; std::this_thread::sleep_for(20ms)) {
        std::string w = capture({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", name},
                                {{"DISPLAY", display}});
        if (!w.empty())
            return w.substr(0, w.find('\n'));
    }
    return {};
}

struct Size {
    int w, h;   // device pixels
    float scale;
};

// The release the service serves, as the program reads it.
std::shared_ptr<const velmo::Release> servedRelease(const testservice::Service& svc) {
    std::string body = "[";
    auto commits = svc.commits();
    for (size_t i = 0; i < commits.size(); ++i)
        body += std::string(i ? "," : "") + "{\"id\":\"" + commits[i].id + "\",\"title\":\"" + commits[i].title +
                "\",\"committed_date\":\"" + commits[i].date + "\"}";
    body += "]";
    return std::make_shared<const velmo::Release>(velmo::releaseFromCommits(body, "h").value());
}

// Our program at the size, its places learnt from the same page laid out here.
std::optional<Costs> ours(const std::string& display, const fs::path& home, const testservice::Service& svc, Size s,
                          int events) {
    capture({xtool, "resources", "root", s.scale > 1 ? "Xft.dpi:\t192\n" : "Xft.dpi:\t96\n"}, {{"DISPLAY", display}});
    auto rel = servedRelease(svc);
    const std::string addons = home / "game/Interface/AddOns";
    fs::create_directories(addons + "/VelmoUI");
    std::ofstream(addons + "/VelmoUI/VelmoUI.toc") << "## Title: Velmo UI\n";
    const velmo::Config cfg{addons, rel->Changes[40].Commit, "VelmoUI-" + rel->Changes[40].Commit.substr(0, 7) + ".zip"};
    fs::create_directories(home / "config/VelmoUI Installer");
    std::ofstream(home / "config/VelmoUI Installer/config.json") << velmo::encodeConfig(cfg);

    Target t;
    t.label = "ours-" + std::to_string(s.w);
    t.display = display;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    t.frames = pipeFds[0];
    t.proc.emplace(std::vector<std::string>{installer},
                   std::map<std::string, std::string>{{"DISPLAY", display}, {"HOME", home}, {"XDG_CONFIG_HOME", home / "config"},
                    {"XDG_RUNTIME_DIR", home}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"},
                    {"LANGUAGE", ""}, {"LANG", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""},
                    {"VELMO_FRAME_FD", std::to_string(pipeFds[1])}},
                   "", home / "stderr.txt", pipeFds[1]);
    ::close(pipeFds[1]);
    t.win = findWindow(display, t.pid(), "^Velmo UI Installer$");
    if (t.win.empty())
        return std::nullopt;
    if (s.scale > 1) {  // the whole screen (a window moved leaves SDL 2.26's idea of the pointer behind: not at 560)
        t.xdo({"windowsize", "--sync", t.win, std::to_string(s.w), std::to_string(s.h)});
        t.xdo({"windowmove", "--sync", t.win, "0", "0"});
    }
    t.settle(500ms, 10s);  // the first check answered, the page drawn

    Harness mirror(s.scale, float(s.w) / s.scale, float(s.h) / s.scale);
    auto ui = mirror.bareUI();
    ui->release = rel;
    ui->cfg = cfg;
    ui->installed = true;
    mirror.frame();
    const velmo::Drawn* check = mirror.findButton("Check for updates");
    const velmo::Drawn* change = mirror.findButton("Change");
    if (!check || !change)
        return std::nullopt;
    t.at.list = {s.w / 2, s.h * 3 / 4};
    t.at.hoverOn = {int(check->x + check->w / 2), int(check->y + check->h / 2)};
    t.at.hoverOff = {int(check->x + check->w + 40 * s.scale), t.at.hoverOn.y};
    t.at.editor = {int(change->x + change->w / 2), int(change->y + change->h / 2)};
    return drive(t, events, [&] {
        t.pointTo(t.at.editor);
        t.xdo({"click", "1"});
        t.pointTo(t.at.list);
    });
}

// The GTK page at the size, its places as it reports them.
std::optional<Costs> gtk(const std::string& display, const fs::path& home, Size s, int events) {
    capture({xtool, "resources", "root", "Xft.dpi:\t96\n"}, {{"DISPLAY", display}});  // GDK_SCALE scales it
    // GTK's settings as a desktop has them, but no blinking caret: its timer would run into every figure.
    fs::create_directories(home / "config/gtk-3.0");
    std::ofstream(home / "config/gtk-3.0/settings.ini") << "[Settings]\ngtk-cursor-blink=false\n";
    Target t;
    t.label = "gtk-" + std::to_string(s.w);
    t.display = display;
    const fs::path out = home / "gtk-places.txt";
    const int scale = int(s.scale);
    t.proc.emplace(std::vector<std::string>{"/usr/bin/python3", probe, gtkPage,
                                            std::to_string(s.w / scale) + "x" + std::to_string(s.h / scale)},
                   std::map<std::string, std::string>{{"DISPLAY", display}, {"HOME", home}, {"XDG_CONFIG_HOME", home / "config"},
                    {"XDG_RUNTIME_DIR", home}, {"WAYLAND_DISPLAY", ""}, {"GDK_BACKEND", "x11"},
                    {"GDK_SCALE", std::to_string(scale)}, {"LANGUAGE", ""}, {"LANG", ""}, {"LC_ALL", ""},
                    {"NO_AT_BRIDGE", "1"}},
                   out, home / "gtk-stderr.txt");
    t.win = findWindow(display, t.pid(), "^Peer page GTK$");
    if (t.win.empty())
        return std::nullopt;
    std::map<std::string, std::array<int, 4>> parts;
    for (auto t0 = Clock::now(); Clock::now() - t0 < 30s && !parts.count("ready"); std::this_thread::sleep_for(20ms)) {
        std::ifstream in(out);
        std::string kind;
        std::array<int, 4> r{};
        for (std::string line; std::getline(in, line);) {
            std::istringstream l(line);
            std::getline(l, kind, '\t');
            if (kind == "ready" || (l >> r[0] >> r[1] >> r[2] >> r[3]))
                parts[kind] = r;
        }
    }
    if (!parts.count("ready") || !parts.count("button:Check for updates") || !parts.count("entry"))
        return std::nullopt;
    t.settle(500ms, 10s);
    const auto& check = parts["button:Check for updates"];
    const auto& entry = parts["entry"];
    t.at.list = {s.w / 2, s.h * 3 / 4};
    t.at.hoverOn = {check[0] + check[2] / 2, check[1] + check[3] / 2};
    t.at.hoverOff = {check[0] + check[2] + int(40 * s.scale), t.at.hoverOn.y};
    t.at.editor = {entry[0] + entry[2] / 2, entry[1] + entry[3] / 2};
    return drive(t, events, [&] {
        t.pointTo(t.at.editor);
        t.xdo({"click", "1"});
        t.pointTo(t.at.list);
    });
}

bool oneFrame(const Cost& c) { return c.frames > 0.99 && c.frames < 1.01; }

double ratioOf(const Cost& o, const Cost& g) { return g.medianMs > 0 ? o.medianMs / g.medianMs : 1e9; }

void row(const char* kind, const Cost& o, const Cost& g) {
    std::printf("  %-10s | ours %6.2f ms (mean %.2f, by ticks %.1f), %.2f frames | GTK %6.2f ms (mean %.2f, by ticks %.1f)",
                kind, o.medianMs, o.meanMs, o.ticksMeanMs, o.frames, g.medianMs, g.meanMs, g.ticksMeanMs);
    const double ratio = ratioOf(o, g);
    std::printf(" | %.2f x GTK (goal <= 1, one frame each): %s%s", ratio, ratio <= 1 && oneFrame(o) ? "met" : "NOT met",
                o.frames < 0.99 ? " (not drawn in every event)" : "");
    std::printf(" | with the X server: ours %.2f ms, GTK %.2f ms, %.2f x\n", o.withServerMs, g.withServerMs,
                g.withServerMs > 0 ? o.withServerMs / g.withServerMs : 1e9);
}

// Over several rounds, the median of the rounds' ratios: the machine's speed
// drifts between rounds, and within one round both programs meet the same.
void summary(const char* kind, const std::vector<std::pair<Cost, Cost>>& rounds) {
    std::vector<double> ratios;
    bool everyFrame = true;
    for (const auto& [o, g] : rounds) {
        ratios.push_back(ratioOf(o, g));
        everyFrame = everyFrame && oneFrame(o);
    }
    const double m = velmo::bench::median(ratios);
    std::printf("  %-10s | median of %zu rounds: %.2f x GTK (rounds from %.2f to %.2f; goal <= 1, one frame each): %s\n",
                kind, rounds.size(), m, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), m <= 1 && everyFrame ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured
    const int events = argc > 1 ? std::max(4, std::atoi(argv[1])) : 40;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    if (access(gtkPage.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "the GTK page %s is missing\n", gtkPage.c_str());
        return 1;
    }
    Xvfb x("3840x2160x24");
    displayServer = x.pid();
    char tmpl[] = "/tmp/velmo-ibench-XXXXXX";
    const fs::path base = ::mkdtemp(tmpl);
    testservice::Service svc(VELMO_LOOPBACK_CA);
    svc.start(servicePort);
    svc.setCommits(testservice::Service::sampleCommits(100));
    std::printf("input through the X server, CPU of the whole process per event (median of %d; mean and the mean by "
                "/proc/PID/stat's 10 ms ticks beside it), frames shown per event:\n", events);
    int failed = 0;
    for (Size s : {Size{560, 660, 1}, Size{3840, 2160, 2}}) {
        std::printf("%d x %d, scale %d:\n", s.w, s.h, int(s.scale));
        std::vector<std::pair<Cost, Cost>> wheel, hover, key;
        for (int r = 0; r < rounds; ++r) {
            const std::string tag = std::to_string(s.w) + "x" + std::to_string(s.h) + "@" + std::to_string(int(s.scale)) +
                                    "-" + std::to_string(r);
            // Every other round GTK goes first: a drift in the machine's speed meets both alike.
            std::optional<Costs> o, g;
            if (r % 2)
                g = gtk(x.display(), base / ("gtk-" + tag), s, events);
            o = ours(x.display(), base / ("ours-" + tag), svc, s, events);
            if (!(r % 2))
                g = gtk(x.display(), base / ("gtk-" + tag), s, events);
            if (rounds > 1)
                std::printf(" round %d%s:\n", r + 1, r % 2 ? " (GTK first)" : "");
            if (!o || !g) {
                std::printf("  %s could not be driven: NOT met\n", !o ? "ours" : "the GTK page");
                ++failed;
                break;
            }
            row("wheel step", o->wheel, g->wheel);
            row("hover", o->hover, g->hover);
            row("keystroke", o->key, g->key);
            wheel.emplace_back(o->wheel, g->wheel);
            hover.emplace_back(o->hover, g->hover);
            key.emplace_back(o->key, g->key);
        }
        if (rounds > 1 && int(wheel.size()) == rounds) {
            summary("wheel step", wheel);
            summary("hover", hover);
            summary("keystroke", key);
        }
    }
    svc.stop();
    std::error_code ec;
    fs::remove_all(base, ec);  // a scratch folder: one left behind is no failure
    return failed ? 1 : 0;
}
