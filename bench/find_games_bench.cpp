// The search for game folders over a home of 200,000 files in 20,000
// folders, in two shapes: a typical home (the files mostly outside the
// launchers' folders, 30 Steam prefixes, the game in one of them) and a
// crowded one (every folder inside 100 Bottles prefixes, the game in the
// last). Then two homes where the game is one Lutris names: behind 160
// Steam prefixes that hold more entries than the budget, and beside six
// YAML files of 1 MiB. Last, four searches of the crowded home started
// 100 ms apart, as four quick "Change" clicks start them: each left to run,
// and each stopping the one before.
// Prints the median time over the rounds (warm cache), the peak memory the
// search added, and what it read; the goal is to finish within its own
// bounds (2 s, 20,000 entries), to search the typical home whole and,
// except in the crowded home, to find the game. Give a case's name after
// the rounds to run that case alone.
#include "find_games.h"
#include "fsops.h"
#include "stats.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace velmo;
using velmo::bench::Clock;
using velmo::bench::median;
using velmo::bench::secondsSince;

namespace {

constexpr int filesPerFolder = 10;

struct Counter {
    int folders = 0, files = 0;
};

void folderWithFiles(const std::string& dir, Counter& n) {
    (void)fs::mkdirAll(dir, 0755);
    ++n.folders;
    for (int i = 0; i < filesPerFolder; ++i) {
        fs::Fd fd(::open((dir + "/f" + std::to_string(i) + ".dat").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        ++n.files;
    }
}

// A Wine prefix as Wine makes it, in folders of ten files each.
void prefix(const std::string& pfx, Counter& n) {
    for (const char* d : {"windows/system32", "windows/syswow64", "windows/Fonts", "Program Files/Common Files",
                          "Program Files/Internet Explorer", "Program Files/Windows NT", "Program Files (x86)/Common Files",
                          "Program Files (x86)/Steam", "ProgramData/Microsoft", "users/steamuser/AppData",
                          "users/steamuser/Documents", "users/Public/Desktop"})
        folderWithFiles(pfx + "/drive_c/" + d, n);
}

void game(const std::string& folder, Counter& n) {
    folderWithFiles(folder + "/_classic_beta_/Interface", n);
    folderWithFiles(folder + "/_classic_beta_/Data", n);
}

// Fills the rest of 20,000 folders with an unrelated tree below dir.
void unrelated(const std::string& dir, Counter& n) {
    for (int i = 0; n.folders < 20'000; ++i)
        folderWithFiles(dir + "/d" + std::to_string(i / 100) + "/e" + std::to_string(i % 100), n);
}

std::string typical(const std::string& home, Counter& n) {
    std::string steam = home + "/.local/share/Steam/steamapps/compatdata/";
    for (int i = 0; i < 30; ++i)
        prefix(steam + std::to_string(2000 + i) + "/pfx", n);
    std::string wow = steam + "2017/pfx/drive_c/Program Files (x86)/World of Warcraft";
    game(wow, n);
    unrelated(home + "/Documents", n);
    return wow;
}

std::string crowded(const std::string& home, Counter& n) {
    std::string bottles = home + "/.local/share/bottles/bottles/b";
    std::string wow = bottles + "99/drive_c/Games/World of Warcraft";
    game(wow, n);
    for (int i = 0; n.folders < 20'000; ++i)
        folderWithFiles(bottles + std::to_string(i % 100) + "/drive_c/Games" + std::to_string(i / 100 % 20) + "/g" +
                            std::to_string(i / 2000),
                        n);
    return wow;
}

// 160 small Proton prefixes, more entries than the search's budget, and
// the game where a Lutris game's executable says.
std::string behindPrefixes(const std::string& home, Counter& n) {
    std::string steam = home + "/.local/share/Steam/steamapps/compatdata/";
    for (int i = 0; i < 160; ++i)
        for (int t = 0; t < 8; ++t)
            for (int u = 0; u < 2; ++u)
                folderWithFiles(steam + std::to_string(3000 + i) + "/pfx/drive_c/T" + std::to_string(t) + "/U" +
                                    std::to_string(u),
                                n);
    std::string wow = home + "/Games/wow-forever/World of Warcraft";
    game(wow, n);
    (void)fs::mkdirAll(home + "/.config/lutris/games", 0755);
    (void)fs::writeFile(home + "/.config/lutris/games/wow-forever-1.yml",
                        "game:\n  exe: " + wow + "/_classic_beta_/WowClassic.exe\n", 0644);
    return wow;
}

// Six YAML files of 1 MiB among Lutris's game files, sorted before the
// game's own; the game in the prefix that file names.
std::string besideLargeYaml(const std::string& home, Counter& n) {
    std::string games = home + "/.config/lutris/games/";
    (void)fs::mkdirAll(games, 0755);
    std::string big;
    while (big.size() + 4 < (1 << 20))
        big += "- a\n";
    for (int i = 0; i < 6; ++i)
        (void)fs::writeFile(games + "a-big-" + std::to_string(i) + ".yml", big, 0644);
    std::string wow = home + "/wine/wow/drive_c/World of Warcraft";
    game(wow, n);
    (void)fs::writeFile(games + "wow-1.yml", "game:\n  prefix: " + home + "/wine/wow\n", 0644);
    return wow;
}

// The peak resident size since the last reset, in MB, and the reset.
double peakMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024;
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool run(const char* name, std::string (*shape)(const std::string&, Counter&), const std::string& root, int rounds) {
    std::string home = root + "/" + name;
    Counter n;
    auto t0 = Clock::now();
    std::string wow = shape(home, n);
    std::printf("%s home: %d files in %d folders (made in %.1f s)\n", name, n.files, n.folders, secondsSince(t0));
    UserFolders user{home, home + "/.local/share", home + "/.config", ""};
    std::vector<double> times;
    double peak = 0;
    GameSearch s;
    for (int r = 0; r < rounds; ++r) {
        resetPeak();
        const double base = peakMB();
        auto t = Clock::now();
        s = FindGames(user);
        times.push_back(secondsSince(t));
        peak = std::max(peak, peakMB() - base);
        std::printf("  round %d: %.1f ms\n", r + 1, times.back() * 1000);
    }
    bool found = !s.Games.empty() && s.Games[0].Folder == wow;
    std::printf("  median %.1f ms, peak +%.1f MB; %zu folders listed, %zu entries read; %s; game %s\n",
                median(times) * 1000, peak, s.FoldersListed, s.EntriesRead,
                s.Complete ? "complete" : "stopped at its bound", found ? "found" : "not found");
    (void)fs::removeAll(home);
    const bool bounded = median(times) < 2.0 && s.EntriesRead <= 20'000;
    if (!bounded)
        std::printf("  NOT met: beyond the search's bounds\n");
    // Ending within the bounds alone proves little: the search stops itself there.
    const bool mustFind = shape != crowded, mustFinish = shape == typical;
    if (mustFind && !found)
        std::printf("  NOT met: the game was not found\n");
    if (mustFinish && !s.Complete)
        std::printf("  NOT met: the whole search should have run\n");
    return bounded && (!mustFind || found) && (!mustFinish || s.Complete);
}

// Four searches started 100 ms apart: the time from the first start to the
// last answer, and the peak memory of all of them together.
void clicks(const UserFolders& user, bool stopEarlier, double& seconds, double& peak) {
    SearchTurns turns;
    resetPeak();
    const double base = peakMB();
    auto t0 = Clock::now();
    std::vector<std::thread> running;
    for (int i = 0; i < 4; ++i) {
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::stop_token stop = stopEarlier ? turns.next() : std::stop_token();
        running.emplace_back([&user, stop] { (void)FindGames(user, {}, stop); });
    }
    for (std::thread& t : running)
        t.join();
    seconds = secondsSince(t0);
    peak = peakMB() - base;
}

bool runClicks(const std::string& root, int rounds) {
    std::string home = root + "/clicks";
    Counter n;
    crowded(home, n);
    std::printf("four searches 100 ms apart, crowded home\n");
    UserFolders user{home, home + "/.local/share", home + "/.config", ""};
    bool ok = true;
    for (bool stopEarlier : {false, true}) {
        std::vector<double> times;
        double peak = 0;
        for (int r = 0; r < rounds; ++r) {
            double s, p;
            clicks(user, stopEarlier, s, p);
            times.push_back(s);
            peak = std::max(peak, p);
        }
        std::printf("  %s: median %.1f ms to the last answer, peak +%.1f MB\n",
                    stopEarlier ? "each stopping the one before" : "each left to run", median(times) * 1000, peak);
        if (stopEarlier)
            ok = median(times) < 2.4;  // the last search's 2 s after three starts 100 ms apart
    }
    (void)fs::removeAll(home);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    char tmpl[] = "/tmp/velmo-find-bench-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    const char* only = argc > 2 ? argv[2] : nullptr;
    auto wanted = [only](const char* name) { return !only || std::strcmp(only, name) == 0; };
    bool ok = true;
    if (wanted("typical"))
        ok &= run("typical", typical, root, rounds);
    if (wanted("crowded"))
        ok &= run("crowded", crowded, root, rounds);
    if (wanted("prefixes"))
        ok &= run("prefixes", behindPrefixes, root, rounds);
    if (wanted("yaml"))
        ok &= run("yaml", besideLargeYaml, root, rounds);
    if (wanted("clicks"))
        ok &= runClicks(root, rounds);
    (void)fs::removeAll(root);
    std::printf("goal (within 2 s and 20,000 entries; the games found, the typical home searched whole): %s\n",
                ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
