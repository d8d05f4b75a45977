// The search for game folders over a home of 200,000 files in 20,000
// folders, in two shapes: a typical home (the files mostly outside the
// launchers' folders, 30 Steam prefixes, the game in one of them) and a
// crowded one (every folder inside 100 Bottles prefixes, the game in the
// last). Prints the median time over the rounds (warm cache) and what the
// search read; the goal is to end within its own bounds (2 s, 20,000
// entries) and, in the typical home, to finish the whole search and find
// the game. Ending within the bounds alone proves little: the search stops
// itself there.
#include "find_games.h"
#include "fsops.h"
#include "stats.h"

#include <cstdio>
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

bool run(const char* name, std::string (*shape)(const std::string&, Counter&), const std::string& root, int rounds,
         bool mustFind) {
    std::string home = root + "/" + name;
    Counter n;
    auto t0 = Clock::now();
    std::string wow = shape(home, n);
    std::printf("%s home: %d files in %d folders (made in %.1f s)\n", name, n.files, n.folders, secondsSince(t0));
    UserFolders user{home, home + "/.local/share", home + "/.config", ""};
    std::vector<double> times;
    GameSearch s;
    for (int r = 0; r < rounds; ++r) {
        auto t = Clock::now();
        s = FindGames(user);
        times.push_back(secondsSince(t));
        std::printf("  round %d: %.1f ms\n", r + 1, times.back() * 1000);
    }
    bool found = !s.Games.empty() && s.Games[0].Folder == wow;
    std::printf("  median %.1f ms; %zu folders listed, %zu entries read; %s; game %s\n", median(times) * 1000,
                s.FoldersListed, s.EntriesRead, s.Complete ? "complete" : "stopped at its bound",
                found ? "found" : "not found");
    (void)fs::removeAll(home);
    const bool bounded = median(times) < 2.0 && s.EntriesRead <= 20'000;
    if (!bounded)
        std::printf("  NOT met: beyond the search's bounds\n");
    if (mustFind && !(found && s.Complete))
        std::printf("  NOT met: the whole search should have run and found the game\n");
    return bounded && (!mustFind || (found && s.Complete));
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    char tmpl[] = "/tmp/velmo-find-bench-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    bool ok = run("typical", typical, root, rounds, true);
    ok &= run("crowded", crowded, root, rounds, false);
    (void)fs::removeAll(root);
    std::printf("goal (within 2 s and 20,000 entries; the typical home searched whole and its game found): %s\n",
                ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
