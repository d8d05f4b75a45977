// Start to first frame and peak memory of the installer against a bare SDL2
// + GLES program of the same window size, in the same run, several rounds,
// as ratios of medians; and the CPU an open, idle window uses over 10 s.
// Runs under its own Xvfb.
#include "process.h"
#include "stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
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
const std::string bare = VELMO_BENCH_BARE;
const std::string xtool = VELMO_XTOOL;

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
    double firstFrame;  // seconds
    long peakKb;
};

// Starts the program and waits until its window shows the #111111 background.
Run measure(const std::string& program, const std::string& name, const std::string& display, const std::string& home) {
    auto t0 = Clock::now();
    Process p({program}, {{"DISPLAY", display}, {"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"},
                          {"XDG_RUNTIME_DIR", home}, {"WAYLAND_DISPLAY", ""}});
    std::string win;
    double first = -1;
    while (Clock::now() - t0 < std::chrono::seconds(30)) {
        if (win.empty())
            win = findWindow(display, p.pid(), name);
        if (!win.empty() && capture({xtool, "pixel", win, "5", "5"}, {{"DISPLAY", display}}).rfind("111111", 0) == 0) {
            first = std::chrono::duration<double>(Clock::now() - t0).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return {first, kbField(p.pid(), "VmHWM")};
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    Xvfb x;
    char tmpl[] = "/tmp/velmo-wbench-XXXXXX";
    std::string home = ::mkdtemp(tmpl);
    std::vector<double> ours, base, oursMem, baseMem;
    for (int r = 0; r < rounds; ++r) {
        // Xvfb sometimes refuses a connection while it is being polled hard: one retry.
        Run a = measure(installer, "^Velmo UI Installer$", x.display(), home);
        if (a.firstFrame < 0)
            a = measure(installer, "^Velmo UI Installer$", x.display(), home);
        Run b = measure(bare, "^bare$", x.display(), home);
        if (b.firstFrame < 0)
            b = measure(bare, "^bare$", x.display(), home);
        if (a.firstFrame < 0 || b.firstFrame < 0) {
            std::fprintf(stderr, "a window never showed its first frame\n");
            return 1;
        }
        ours.push_back(a.firstFrame);
        base.push_back(b.firstFrame);
        oursMem.push_back(double(a.peakKb));
        baseMem.push_back(double(b.peakKb));
        std::printf("round %d: first frame %.3f s vs %.3f s, peak memory %ld kB vs %ld kB\n", r + 1, a.firstFrame,
                    b.firstFrame, a.peakKb, b.peakKb);
    }
    double ratio = median(ours) / median(base);
    double extraMb = (median(oursMem) - median(baseMem)) / 1024;
    std::printf("first frame: ratio of medians %.2f (goal <= 1.25): %s\n", ratio, ratio <= 1.25 ? "met" : "NOT MET");
    std::printf("peak memory: %.1f MB above the bare program (goal <= 20 MB): %s\n", extraMb, extraMb <= 20 ? "met" : "NOT MET");

    Process idle({installer}, {{"DISPLAY", x.display()}, {"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"}, {"WAYLAND_DISPLAY", ""}});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long before = cpuTicks(idle.pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double cpu = 100.0 * double(cpuTicks(idle.pid()) - before) / double(sysconf(_SC_CLK_TCK)) / 10.0;
    std::printf("idle window: %.2f %% CPU over 10 s (goal < 1 %%): %s\n", cpu, cpu < 1 ? "met" : "NOT MET");
    std::system(("rm -rf '" + home + "'").c_str());
    return 0;
}
