// Installs an archive of about 20 MB in about 3,000 files from the loopback
// test service, against the same durable work done by standard tools:
// curl to a file, unzip of the add-on's folder, sync -f. Prints the medians
// and their ratio (ours / tools); the goal is a ratio of at most 1.0.
#include "fsops.h"
#include "stats.h"
#include "install.h"
#include "service.h"
#include "zipwriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velmo;
using velmo::bench::Clock;
using velmo::bench::median;

namespace {

// Fills dir with the add-on's files and returns their total size as text. The sum counts the Lua
// files but not the .toc, and the integer division drops the fraction: 22,900,000 bytes read "22
// MB".
std::string makeFixture(const std::string& dir) {
    // The fixed seed, with plain remainders in place of a library distribution, gives the same
    // files on every run, so figures from different runs compare.
    std::mt19937 rng(7);
    const char* words[] = {"local ", "function ", "end\n", "self.", "frame", ":SetPoint(", "\"TOPLEFT\"", ", ", "0", "1",
                           "if ", "then\n", "return ", "nil", "Velmo", "UI", "--", "\n"};
    size_t total = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // From 2,000 to 12,999 bytes wanted; the loop stops at the first word that reaches this,
        // so a file runs over by at most 9 bytes.
        size_t want = 2000 + rng() % 11000;
        while (text.size() < want)
            text += words[rng() % (sizeof words / sizeof *words)];
        // 40 folders of 75 files each: file 85 goes to Modules5/file85.lua.
        std::string name = dir + "/Modules" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".lua";
        (void)fs::mkdirAll(name.substr(0, name.rfind('/')), 0755);
        (void)fs::writeFile(name, text, 0644);
        total += text.size();
    }
    (void)fs::writeFile(dir + "/VelmoUI.toc", "## Title: Velmo UI\n", 0644);
    return std::to_string(total / 1000000) + " MB";
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    char tmpl[] = "/tmp/velmo-bench-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    std::string size = makeFixture(root + "/fixture");

    testservice::Service svc(root + "/ca.pem");
    std::string zip = testzip::fromFolder(root + "/fixture", "velmo-ui-x-x-VelmoUI");
    svc.setArchiveBody(zip);
    svc.start();
    HttpClient client({svc.host(), root + "/ca.pem", 60'000});
    Release release{"VelmoUI-2025-01-01-abcdef0.zip", "abcdef0123456789abcdef0123456789abcdef01", "2025-01-01", {}};
    std::string url = client.url(std::string(archivePath) + "?sha=" + release.Commit + "&path=VelmoUI");
    // 3,001 is the 3,000 Lua files and the one .toc.
    std::printf("archive: %s of files, %zu bytes zipped, 3001 files\n", size.c_str(), zip.size());

    std::vector<double> ours, tools;
    for (int r = 0; r < rounds; ++r) {
        // Each round installs into a folder of its own, so no round meets files left by the one
        // before.
        std::string a = root + "/ours" + std::to_string(r) + "/AddOns";
        (void)fs::mkdirAll(a, 0755);  // the game's folder, as a player has it
        auto t0 = Clock::now();
        Error e = Install(client, Context::background(), a, release);
        ours.push_back(velmo::bench::secondsSince(t0));
        if (e) {
            std::fprintf(stderr, "install failed: %s\n", e.text().c_str());
            return 1;
        }
        std::string b = root + "/tools" + std::to_string(r) + "/AddOns";
        // mkdir comes first because the path to a.zip goes through AddOns and back out, so the zip
        // lands beside that folder. The && chain with curl's -f turns a failed step into a
        // non-zero status, and sync -f puts the flush to disk inside the measured time.
        std::string cmd = "mkdir -p '" + b + "' && curl -sf --cacert '" + root + "/ca.pem' -o '" + b + "/../a.zip' '" + url +
                          "' && unzip -q '" + b + "/../a.zip' 'velmo-ui-x-x-VelmoUI/VelmoUI/*' -d '" + b +
                          "/fresh' && sync -f '" + b + "'";
        t0 = Clock::now();
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "tools failed: %s\n", cmd.c_str());
            return 1;
        }
        tools.push_back(velmo::bench::secondsSince(t0));
        std::printf("round %d: ours %.3f s, tools %.3f s\n", r + 1, ours.back(), tools.back());
    }
    svc.stop();
    (void)fs::removeAll(root);
    // The ratio of the two medians, not the median of each round's ratio: 0.30 s against 0.40 s
    // gives 0.75.
    double ratio = median(ours) / median(tools);
    std::printf("median: ours %.3f s, tools %.3f s, ratio %.2f (goal <= 1.00): %s\n", median(ours), median(tools), ratio,
                ratio <= 1.0 ? "met" : "NOT MET");
    // A missed goal is only printed; the exit status is 1 just when an install or the tools fail.
    return 0;
}
