// The real program in a real window: under Xvfb (X11) and under Weston
// nested in Xvfb (Wayland), against the loopback test service.
#include "config.h"
#include "envguard.h"
#include "eventually.h"
#include "fsops.h"
#include "harness.h"
#include "language_guard.h"
#include "noise.h"
#include "process.h"
#include "release.h"
#include "service.h"
#include "tempdir.h"
#include "translate.h"
#include "tree.h"
#include "version.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cfloat>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace velmo;
using namespace velmo::testing;
using namespace std::chrono_literals;
using testservice::Endpoint;
using testservice::Fault;

namespace {

const std::string binary = VELMO_LOOPBACK_BINARY;
const std::string xtool = VELMO_XTOOL;
constexpr int servicePort = VELMO_LOOPBACK_PORT;

// Whether the process has a GL, GLES or EGL library mapped.
bool loadsGl(pid_t pid) {
    std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
    return std::regex_search(maps, std::regex(R"(/lib(GL|GLX|EGL|GLESv2|OpenGL)[._])"));
}

} // namespace

class RealWindow : public ::testing::Test {
protected:
    TempDir tmp;
    std::optional<Xvfb> x;
    std::unique_ptr<testservice::Service> svc;
    std::optional<Process> app;
    std::string win;
    Harness mirror;  // lays out the same page to learn where things are

    void SetUp() override {
        x.emplace();
        svc = std::make_unique<testservice::Service>(VELMO_LOOPBACK_CA);
        try {
            svc->start(servicePort);
        } catch (const std::exception& e) {
            FAIL() << "the loopback service needs port " << servicePort << " (fixed in the test build): " << e.what();
        }
        writeFile(tmp / "fixture/VelmoUI.toc", "## Title: Velmo UI\n");
        writeFile(tmp / "fixture/Modules/core.lua", "-- core\n");
        svc->setArchiveFolder(tmp / "fixture");
    }
    void TearDown() override {
        if (HasFailure() && !win.empty()) {
            std::string shot = std::string("/tmp/velmo-window-failure-") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            capture({xtool, "shot", win, shot}, {{"DISPLAY", x->display()}});
            std::printf("screenshot of the failure: %s\n", shot.c_str());
        }
        app.reset();
        if (svc)
            svc->stop();
    }

    std::map<std::string, std::string> appEnv() {
        return {{"DISPLAY", x->display()}, {"HOME", tmp / "home"}, {"XDG_CONFIG_HOME", tmp / "config"},
                {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}};
    }
    // A first start with a game in a Steam prefix on the computer (HOME is
    // tmp/home): the page once the search found it, and once it was picked.
    std::string game, addons;
    void gameOnTheComputer() {
        game = tmp / "home/.local/share/Steam/steamapps/compatdata/2805730/pfx/drive_c/Program Files (x86)/World of Warcraft";
        addons = game + "/_classic_beta_/Interface/AddOns";
        makeDir(game + "/_classic_beta_/Interface");
    }
    std::function<void(UI&)> listed() {
        auto rel = currentRelease();
        return [this, rel](UI& u) {
            u.editing = true;
            u.release = rel;
            u.found = {{game, "Steam (Proton)"}};
            u.foundBtns.resize(1);
        };
    }
    std::function<void(UI&)> picked() {
        return [this, found = listed()](UI& u) {
            found(u);
            u.pathEd.text = game;
            u.resolved = addons;
        };
    }
    const std::string shownGame =
        "~/.local/share/Steam/steamapps/compatdata/2805730/pfx/drive_c/Program Files (x86)/World of Warcraft";
    // Starts the program and finds its window; fails the test when none shows.
    void start() {
        app.emplace(std::vector<std::string>{binary}, appEnv(), "", tmp / "stderr.txt");
        ASSERT_NO_FATAL_FAILURE(findWindow());
    }
    // The started program's one window, once it has drawn.
    void findWindow() {
        ASSERT_TRUE(eventually([&] {
            win = capture({"xdotool", "search", "--all", "--pid", std::to_string(app->pid()), "--name",
                           "^Velmo UI Installer$"},
                          {{"DISPLAY", x->display()}});
            while (!win.empty() && win.back() == '\n')
                win.pop_back();
            return !win.empty() && win.find('\n') == std::string::npos;
        })) << "no window appeared; the program said: " << readFile(tmp / "stderr.txt");
        ASSERT_TRUE(eventually([&] { return pixel(3, 3) == "111111"; })) << "the window never drew";
    }
    std::string pixel(float px, float py) {
        std::string p = capture({xtool, "pixel", win, std::to_string(int(px)), std::to_string(int(py))},
                                {{"DISPLAY", x->display()}});
        return p.substr(0, 6);
    }
    // Whether the pixel (hex "RRGGBB") is ink of colour c on background bg at (nearly) full cover.
    static bool fullInk(const std::string& p, Color c, Color bg) {
        if (p.size() < 6)
            return false;
        int rgb[3] = {std::stoi(p.substr(0, 2), nullptr, 16), std::stoi(p.substr(2, 2), nullptr, 16),
                      std::stoi(p.substr(4, 2), nullptr, 16)};
        int want[3] = {c.r, c.g, c.b}, base[3] = {bg.r, bg.g, bg.b};
        int k = 0;  // the channel that moves most decides how much ink there is
        for (int i = 1; i < 3; ++i)
            if (std::abs(want[i] - base[i]) > std::abs(want[k] - base[k]))
                k = i;
        float a = float(rgb[k] - base[k]) / float(want[k] - base[k]);
        if (a < 0.85f || a > 1.1f)  // full ink only, so that fg and muted are told apart
            return false;
        bool match = true;
        for (int i = 0; i < 3; ++i)
            match &= std::abs(rgb[i] - (base[i] + a * (want[i] - base[i]))) < 14;
        return match;
    }
    // Whether a row through the drawn text holds anti-aliased ink of colour c on background bg.
    // An fg text's edges, partly covered, look like muted ink: a muted text must also show no full fg ink.
    bool inked(const Drawn& d, Color c, Color bg) {
        const bool mustNotBeFg = c == colors::muted;
        bool found = false;
        for (float px = d.x; px < d.x + std::min(d.w, 120.f); px += 1) {
            std::string p = pixel(px, d.y + d.h * 0.55f);
            if (mustNotBeFg && fullInk(p, colors::fg, bg))
                return false;
            found = found || fullInk(p, c, bg);
            if (found && !mustNotBeFg)
                return true;
        }
        return found;
    }
    bool becomesInked(const Drawn& d, Color c, Color bg = colors::panelBg) {
        return eventually([&] { return inked(d, c, bg); });
    }
    // Whether the fill inside a button's left edge becomes one of these.
    bool pixelBecomes(const Drawn& d, std::vector<std::string> rgbs) {
        return eventually([&] {
            std::string p = pixel(d.x + 3, d.y + d.h / 2);
            return std::find(rgbs.begin(), rgbs.end(), p) != rgbs.end();
        });
    }
    void clickAt(float px, float py) {
        capture({"xdotool", "mousemove", "--window", win, std::to_string(int(px)), std::to_string(int(py)), "click", "1",
                 "mousemove", "--window", win, "1", "1"},  // no hover left on what is checked next
                {{"DISPLAY", x->display()}});
    }
    void pointerTo(float px, float py) {
        capture({"xdotool", "mousemove", "--window", win, std::to_string(int(px)), std::to_string(int(py))},
                {{"DISPLAY", x->display()}});
    }
    // Keys pressed and released through the display server, with delayMs between events.
    void keys(const std::vector<std::string>& names, int delayMs) {
        std::vector<std::string> argv{"xdotool", "key", "--delay", std::to_string(delayMs)};
        argv.insert(argv.end(), names.begin(), names.end());
        capture(argv, {{"DISPLAY", x->display()}});
    }
    std::string shot() {
        capture({xtool, "shot", win, tmp / "now.png"}, {{"DISPLAY", x->display()}});
        return readFile(tmp / "now.png");
    }
    // The AddOns folder remembered, without the add-on in it: the page's state
    // once the check has answered.
    std::function<void(UI&)> rememberedWithoutTheAddOn(const std::string& addons) {
        makeDir(addons);
        writeFile(tmp / "config/VelmoUI Installer/config.json", encodeConfig({addons, "", ""}));
        return [addons, rel = currentRelease()](UI& u) {
            u.release = rel;
            u.cfg = {addons, "", ""};
        };
    }
    // Waits until two screenshots in a row agree: nothing more is being drawn.
    std::string settledShot() {
        std::string last, now;
        EXPECT_TRUE(eventually([&] {
            last = std::exchange(now, shot());
            return !now.empty() && now == last;
        })) << "the window never stopped changing";
        return now;
    }
    void typeText(const std::string& s) {
        capture({"xdotool", "type", "--delay", "15", s}, {{"DISPLAY", x->display()}});
    }
    // The bounding box {x0, y0, x1, y1} of the pixels in the area that are
    // (box) or are not (ink) of the colour; nothing when there are none.
    std::optional<std::array<int, 4>> boxOf(const char* what, const std::string& rgb, std::array<int, 4> area) {
        std::string out = capture({xtool, what, win, rgb, std::to_string(area[0]), std::to_string(area[1]),
                                   std::to_string(area[2]), std::to_string(area[3])},
                                  {{"DISPLAY", x->display()}});
        std::array<int, 4> b{};
        if (std::sscanf(out.c_str(), "%d %d %d %d", &b[0], &b[1], &b[2], &b[3]) != 4)
            return std::nullopt;
        return b;
    }
    void closeLikeAWindowManager() { capture({xtool, "close", win}, {{"DISPLAY", x->display()}}); }

    // Where the mirror draws a text or button for the given state.
    Drawn where(const std::function<void(UI&)>& state, const std::string& text) {
        auto ui = mirror.bareUI();
        state(*ui);
        mirror.frame();
        const Drawn* d = mirror.find(text);
        if (!d)
            ADD_FAILURE() << "the mirror drew no " << text;
        return d ? *d : Drawn{};
    }
    // What the mirror draws in the given state that matches.
    std::vector<Drawn> drawnWhere(const std::function<void(UI&)>& state,
                                  const std::function<bool(const Drawn&)>& match) {
        auto ui = mirror.bareUI();
        state(*ui);
        mirror.frame();
        std::vector<Drawn> out;
        for (const Drawn& d : mirror.drawn())
            if (match(d))
                out.push_back(d);
        return out;
    }
    Drawn lastDrawn(const std::function<void(UI&)>& state, Drawn::Kind kind) {
        std::vector<Drawn> all = drawnWhere(state, [kind](const Drawn& d) { return d.kind == kind; });
        return all.empty() ? Drawn{} : all.back();
    }
    // Remembers addons (the add-on not in it), starts the program and clicks
    // Install while the archive is served as slow says; the archive is large
    // enough for the download to take a while.
    void clickInstall(const std::string& addons, testservice::Behaviour slow) {
        writeFile(tmp / "fixture/Media/noise.bin", noise(600'000));
        svc->setBehaviour(Endpoint::Archive, slow);
        auto rel = currentRelease();
        makeDir(addons);
        writeFile(tmp / "config/VelmoUI Installer/config.json", encodeConfig({addons, "", ""}));
        ASSERT_NO_FATAL_FAILURE(start());
        Drawn install = where(
            [&](UI& u) {
                u.release = rel;
                u.cfg = {addons, "", ""};
            },
            "Install");
        ASSERT_TRUE(pixelBecomes(install, {"EBC02E"})) << "the install button never became enabled";
        clickAt(install.x + install.w / 2, install.y + install.h / 2);
    }
    std::map<std::string, std::string> waylandEnv(const Weston& weston) {
        return {{"WAYLAND_DISPLAY", weston.socket()}, {"XDG_RUNTIME_DIR", tmp / "runtime"},
                {"SDL_VIDEODRIVER", "wayland"}, {"DISPLAY", ""}, {"HOME", tmp / "home"},
                {"XDG_CONFIG_HOME", tmp / "config"}};
    }
    // Under Weston: waits for the program's check and for the page in Weston's output
    // window (then win), and gives the page's origin there ("x y"); fails the test otherwise.
    void westonShowsThePage(std::string& origin) {
        ASSERT_TRUE(eventually([&] { return svc->requests(Endpoint::Commits) >= 1; }))
            << "no check under Wayland: " << readFile(tmp / "stderr.txt");
        std::string output;
        eventually([&] {
            output = capture({"xdotool", "search", "--class", "weston"}, {{"DISPLAY", x->display()}});
            return !output.empty();
        });
        ASSERT_FALSE(output.empty()) << "no Weston output window";
        win = output.substr(0, output.find('\n'));
        ASSERT_TRUE(eventually([&] {
            origin = capture({xtool, "find", win, "111111"}, {{"DISPLAY", x->display()}});
            return !origin.empty();
        })) << "the page never showed in the compositor";
    }
    std::shared_ptr<const Release> currentRelease() {
        std::string body = "[";
        auto commits = svc->commits();
        for (size_t i = 0; i < commits.size(); ++i)
            body += std::string(i ? "," : "") + "{\"id\":\"" + commits[i].id + "\",\"title\":\"" + commits[i].title +
                    "\",\"committed_date\":\"" + commits[i].date + "\"}";
        body += "]";
        return std::make_shared<const Release>(releaseFromCommits(body, "h").value());
    }
};

TEST_F(RealWindow, AppearsDrawsAndReachesTheService) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(eventually([&] { return svc->requests(Endpoint::Commits) >= 1; })) << "the first check never came";
    EXPECT_TRUE(eventually([&] { return pixel(3, 3) == "111111"; }));
    std::string geometry = capture({"xdotool", "getwindowgeometry", win}, {{"DISPLAY", x->display()}});
    EXPECT_NE(geometry.find("560x660"), std::string::npos) << geometry;
    EXPECT_FALSE(loadsGl(app->pid())) << "an X11 window draws without the GPU driver";
    capture({xtool, "shot", win, tmp / "shot.png"}, {{"DISPLAY", x->display()}});
    EXPECT_EQ(readFile(tmp / "shot.png").substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8)) << "no screenshot";
    // The header's texts are drawn where the page puts them: fg ink inside "Velmo UI", muted inside the version.
    EXPECT_TRUE(becomesInked(where([](UI& u) { u.editing = true; }, "Velmo UI"), colors::fg, colors::bg));
    EXPECT_TRUE(becomesInked(where([](UI& u) { u.editing = true; }, std::string("Installer ") + version), colors::muted,
                             colors::bg));
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

TEST_F(RealWindow, ClosingWhileACheckHangsEndsAtOnce) {
    svc->setBehaviour(Endpoint::Commits, {Fault::Hang, 0, false, 0});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(eventually([&] { return svc->requests(Endpoint::Commits) >= 1; }));
    // The request would only end at its 60 s limit: ending well inside that shows the close did not wait
    // for it (a bound generous enough for a loaded machine, not a speed goal).
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(20s), 0);
    EXPECT_EQ(readFile(tmp / "stderr.txt"), "");
}

// What the first frame does not need is opened when first needed rather than
// loaded with the program: the network library and its TLS, the archive
// library (which brings OpenSSL's libcrypto) and the desktop's font search.
TEST_F(RealWindow, StartsWithoutTheNetworkArchiveOrFontSearchLibraries) {
    const std::string loaded = capture({"ldd", binary});
    ASSERT_NE(loaded.find("libSDL2"), std::string::npos) << loaded;  // the list was read
    for (const char* lib : {"libcurl.so", "libzip.so", "libfontconfig.so", "libcrypto.so", "libssl.so"})
        EXPECT_EQ(loaded.find(lib), std::string::npos) << lib << " is loaded with the program:\n" << loaded;
}

// No display to open: the program's own one line, status 1.
TEST_F(RealWindow, NoDisplayIsOneLine) {
    makeDir(tmp / "runtime");
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"an X display nobody serves",
         {{"DISPLAY", ":9999"}, {"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", tmp / "runtime"}}},
        {"no display at all, and no XDG_RUNTIME_DIR",
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", ""}, {"SDL_VIDEODRIVER", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> env = c.env;
        env["HOME"] = tmp / "home";
        Process p({binary}, env, "", tmp / "err.txt");
        EXPECT_EQ(p.waitExit(10s), 1);
        std::string err = readFile(tmp / "err.txt");
        EXPECT_TRUE(std::regex_match(err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^\n]+\n)"))) << err;
    }
}

// First start, install, restart, update, and a failing install.
TEST_F(RealWindow, WholeJourney) {
    EnvGuard env;  // the mirror shortens paths with the program's home folder
    env.set("HOME", tmp / "home");
    const std::string game = tmp / "home/Games/World of Warcraft";
    const std::string addons = game + "/_classic_beta_/Interface/AddOns";
    makeDir(game + "/_classic_beta_/Interface");
    makeDir(game + "/_retail_/Interface");
    const std::string configFile = tmp / "config/VelmoUI Installer/config.json";
    auto first = currentRelease();

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(eventually([&] { return svc->requests(Endpoint::Commits) >= 1; }));
    auto editing = [&](UI& u) {
        u.editing = true;
        u.release = first;
    };
    Drawn editor = lastDrawn(editing, Drawn::Kind::Editor);
    ASSERT_GT(editor.w, 0);
    clickAt(editor.x + editor.w / 2, editor.y + editor.h / 2);
    typeText(game);
    auto typed = [&](UI& u) {
        editing(u);
        u.pathEd.text = game;
        u.resolved = addons;
    };
    Drawn install = where(typed, "Install");
    ASSERT_TRUE(pixelBecomes(install, {"EBC02E"})) << "the install button never became enabled";
    Drawn goes = where(typed, "Velmo UI goes into ~/Games/World of Warcraft/_classic_beta_/Interface/AddOns");
    EXPECT_TRUE(becomesInked(goes, colors::okColor)) << "no \"Velmo UI goes into\" line";
    clickAt(install.x + install.w / 2, install.y + install.h / 2);
    ASSERT_TRUE(eventually([&] { return fs::exists(configFile); })) << "nothing was installed";
    EXPECT_EQ(readFile(addons + "/VelmoUI/Modules/core.lua"), "-- core\n");
    EXPECT_EQ(readFile(configFile), encodeConfig({addons, first->Commit, first->File}));
    auto installed = [&](UI& u) {
        u.release = first;
        u.cfg = {addons, first->Commit, first->File};
        u.installed = true;
        u.status = "Installed " + first->Name() + ". Restart the game, or type /reload if it's running.";
    };
    Drawn success = where(installed, "Installed " + first->Name() + ". Restart the game, or type /reload if it's running.");
    EXPECT_TRUE(becomesInked(success, colors::okColor)) << "no success line";
    closeLikeAWindowManager();
    ASSERT_EQ(app->waitExit(5s), 0);

    // Start again: up to date, and the button reads Reinstall (raised, not accent).
    ASSERT_NO_FATAL_FAILURE(start());
    auto upToDate = [&](UI& u) {
        u.release = first;
        u.cfg = {addons, first->Commit, first->File};
        u.installed = true;
    };
    Drawn reinstall = where(upToDate, "Reinstall");
    ASSERT_TRUE(pixelBecomes(reinstall, {"2C2C2C"}));
    EXPECT_TRUE(becomesInked(where(upToDate, "Up to date"), colors::okColor)) << "no Up to date badge";

    // Two newer commits, then "Check for updates": Update available, Update.
    svc->pushCommit("Second newer change", "2025-06-01T10:00:00.000+02:00");
    svc->pushCommit("Newest change", "2025-06-02T10:00:00.000+02:00");
    auto second = currentRelease();
    int before = svc->requests(Endpoint::Commits);
    Drawn check = where(upToDate, "Check for updates");
    clickAt(check.x + check.w / 2, check.y + check.h / 2);
    ASSERT_TRUE(eventually([&] { return svc->requests(Endpoint::Commits) > before; }));
    auto outdated = [&](UI& u) {
        upToDate(u);
        u.release = second;
    };
    Drawn update = where(outdated, "Update");
    ASSERT_TRUE(pixelBecomes(update, {"EBC02E"})) << "no Update button";
    EXPECT_TRUE(becomesInked(where(outdated, "Update available"), colors::accent));
    Drawn mark = where(outdated, "\xE2\x80\xA2");
    EXPECT_TRUE(becomesInked(mark, colors::accent, colors::bg)) << "no marked entry";
    EXPECT_TRUE(becomesInked(where(outdated, "What's new \xC2\xB7 2 changes since yours"), colors::muted, colors::bg));
    clickAt(update.x + update.w / 2, update.y + update.h / 2);
    ASSERT_TRUE(eventually([&] { return decodeConfig(readFile(configFile)).Installed == second->Commit; }));
    auto updated = [&](UI& u) {
        u.release = second;
        u.cfg = {addons, second->Commit, second->File};
        u.installed = true;
        u.status = "Installed " + second->Name() + ". Restart the game, or type /reload if it's running.";
    };
    Drawn again = where(updated, "Reinstall");
    // Lit: the click on Update gave the button the focus (no ring: the pointer pressed it).
    ASSERT_TRUE(pixelBecomes(again, {"464646"}));

    // A failing install changes nothing on disk or in the settings.
    svc->setBehaviour(Endpoint::Archive, {Fault::Status, 500, false, 0});
    std::string settingsBefore = readFile(configFile);
    auto treeBefore = fs::list(addons + "/VelmoUI");
    clickAt(again.x + again.w / 2, again.y + again.h / 2);
    auto failed = [&](UI& u) {
        updated(u);
        u.status.clear();
        u.err = "Couldn't install: " + svc->host() + " answered 500 Internal Server Error";
    };
    Drawn err = where(failed, "Couldn't install: " + svc->host() + " answered 500 Internal Server Error");
    EXPECT_TRUE(becomesInked(err, colors::errColor)) << "no error line";
    EXPECT_EQ(readFile(configFile), settingsBefore);
    EXPECT_EQ(fs::list(addons + "/VelmoUI").size(), treeBefore.size());
    EXPECT_EQ(readFile(addons + "/VelmoUI/Modules/core.lua"), "-- core\n");
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

// Back two versions from the list and forward to the newest again; each
// time the add-on's folder holds exactly that version's files.
TEST_F(RealWindow, GoBackTwoVersionsAndUpdateAgain) {
    EnvGuard env;  // the mirror shortens paths with the program's home folder
    env.set("HOME", tmp / "home");
    svc->setCommits(testservice::Service::sampleCommits(5));
    const std::vector<testservice::Commit> commits = svc->commits();
    auto version = [&](size_t i) { return tmp / ("versions/" + std::to_string(i)); };
    for (size_t i = 0; i < commits.size(); ++i) {
        const std::string n = std::to_string(i);
        buildTree(version(i), {"f:VelmoUI.toc=## Version: " + n, "d:Modules", "f:Modules/only-in-" + n + ".lua=-- " + n});
        svc->setArchiveFolderFor(commits[i].id, version(i));
    }
    const auto rel = currentRelease();
    const std::string game = tmp / "home/Games/World of Warcraft";
    const std::string addons = game + "/_classic_beta_/Interface/AddOns";
    makeDir(game + "/_classic_beta_/Interface");
    const std::string configFile = tmp / "config/VelmoUI Installer/config.json";
    auto holds = [&](size_t i) {
        return eventually([&] {
            return decodeConfig(readFile(configFile)).Installed == commits[i].id &&
                   readTree(addons + "/VelmoUI") == readTree(version(i));
        });
    };
    const Release older = ReleaseAt(*rel, commits[2].id).value();
    auto at = [&](const Release& r, bool kept = false) {
        return [&, kept](UI& u) {
            u.release = rel;
            u.cfg = {addons, r.Commit, r.File, kept ? r.Commit : ""};
            u.installed = true;
            u.status = "Installed " + r.Name() + ". Restart the game, or type /reload if it's running.";
        };
    };

    // The newest, into a typed folder.
    ASSERT_NO_FATAL_FAILURE(start());
    auto typed = [&](UI& u) {
        u.editing = true;
        u.release = rel;
        u.pathEd.text = game;
        u.resolved = addons;
    };
    Drawn editor = lastDrawn(typed, Drawn::Kind::Editor);
    ASSERT_GT(editor.w, 0);
    clickAt(editor.x + editor.w / 2, editor.y + editor.h / 2);
    typeText(game);
    Drawn install = where(typed, "Install");
    ASSERT_TRUE(pixelBecomes(install, {"EBC02E"})) << "the install button never became enabled";
    clickAt(install.x + install.w / 2, install.y + install.h / 2);
    ASSERT_TRUE(holds(0)) << "the newest was not installed as its archive holds it";

    // Back two versions: the third entry's button, then "Replace".
    Drawn third = where(at(*rel), "Change number 3");
    const float px = third.x + 4, py = third.y + third.h / 2;
    Drawn button{};
    {
        auto ui = mirror.bareUI();
        at(*rel)(*ui);
        mirror.moveTo(px, py);
        const Drawn* b = mirror.findButton("Install this version");
        ASSERT_NE(b, nullptr) << "the mirror drew no button on the hovered entry";
        button = *b;
        mirror.moveTo(-1, -1);
    }
    pointerTo(px, py);
    ASSERT_TRUE(pixelBecomes(button, {"2C2C2C"})) << "no button on the hovered entry";
    clickAt(button.x + button.w / 2, button.y + button.h / 2);
    auto asking = [&](UI& u) {
        at(*rel)(u);
        u.status.clear();
        u.chosen = std::make_shared<const Release>(older);
    };
    Drawn question = where(asking, "Replace " + rel->Name() + " with " + older.Name() + "?");
    EXPECT_TRUE(becomesInked(question, colors::fg)) << "no question";
    Drawn replace = where(asking, "Replace");
    ASSERT_TRUE(pixelBecomes(replace, {"EBC02E"})) << "no Replace button";
    EXPECT_EQ(svc->requests(Endpoint::Archive), 1) << "installed before the answer";
    clickAt(replace.x + replace.w / 2, replace.y + replace.h / 2);
    ASSERT_TRUE(holds(2)) << "the version two back was not installed as its archive holds it";
    // An older version chosen is kept there: said, and Update still offers the newest.
    EXPECT_EQ(decodeConfig(readFile(configFile)), (Config{addons, older.Commit, older.File, older.Commit}));

    // And the newest again, by the install button.
    Drawn update = where(at(older, true), "Update");
    ASSERT_TRUE(pixelBecomes(update, {"EBC02E"})) << "no Update button";
    EXPECT_TRUE(becomesInked(where(at(older, true), "Kept at this version"), colors::accent));
    clickAt(update.x + update.w / 2, update.y + update.h / 2);
    ASSERT_TRUE(holds(0)) << "the update did not bring back the newest as its archive holds it";
    EXPECT_EQ(decodeConfig(readFile(configFile)), (Config{addons, rel->Commit, rel->File}));
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

// A first-time user whose game lies in a Steam prefix: found, one click, installed.
TEST_F(RealWindow, FoundGameOneClickInstall) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    gameOnTheComputer();
    const auto listed = this->listed(), picked = this->picked();
    const std::string& shown = shownGame;
    ASSERT_NO_FATAL_FAILURE(start());
    Drawn choice = where(listed, shown);
    EXPECT_TRUE(becomesInked(where(listed, "Found on this computer"), colors::muted)) << "no list";
    EXPECT_TRUE(becomesInked(where(listed, "Steam (Proton)"), colors::muted, colors::bg)) << "no launcher name";
    clickAt(choice.x + choice.w / 2, choice.y + choice.h / 2);
    Drawn goes = where(picked, "Velmo UI goes into " + shown + "/_classic_beta_/Interface/AddOns");
    goes.h = mirror.theme.textPx(TextSize::S13) * 1.4f;  // the line wraps: look through its first row
    EXPECT_TRUE(becomesInked(goes, colors::okColor)) << "the click chose nothing";
    Drawn install = where(picked, "Install");
    ASSERT_TRUE(pixelBecomes(install, {"EBC02E"})) << "the install button never became enabled";
    clickAt(install.x + install.w / 2, install.y + install.h / 2);
    ASSERT_TRUE(eventually([&] { return fs::exists(addons + "/VelmoUI/VelmoUI.toc"); })) << "nothing was installed";
    EXPECT_EQ(readFile(addons + "/VelmoUI/Modules/core.lua"), "-- core\n");
    EXPECT_TRUE(eventually([&] {
        return decodeConfig(readFile(tmp / "config/VelmoUI Installer/config.json")).AddOns == addons;
    }));
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

// A keyboard player (and a controller's A, which presses Return) picks the
// found game: Tab onto it, Return. What the pick changes is drawn with no
// further input: the folder in the editor, the target line, Install enabled.
// Once a key at a time, and once all keys in one burst, which the window
// takes in batches: a batch ends before a key it changed already (the second
// Tab), and a key's release draws no frame of its own.
TEST_F(RealWindow, ReturnOnAFoundGameShowsThePickWithNoFurtherInput) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    gameOnTheComputer();
    const auto listed = this->listed(), picked = this->picked();
    const std::string& shown = shownGame;
    // How many Tabs take the focus from the editor (where a first start puts it) to the found folder.
    int tabs = 0;
    {
        auto ui = mirror.bareUI();
        listed(*ui);
        ui->focus.on = &ui->pathEd;
        mirror.settle();
        while (mirror.ring() != shown && tabs < 8) {
            mirror.press(ImGuiKey_Tab);
            ++tabs;
        }
        ASSERT_EQ(mirror.ring(), shown) << "the mirror's Tab never reached the found folder";
    }
    const Drawn choice = where(listed, shown), editor = lastDrawn(picked, Drawn::Kind::Editor);
    const Drawn install = where(picked, "Install");
    Drawn goes = where(picked, "Velmo UI goes into " + shown + "/_classic_beta_/Interface/AddOns");
    goes.h = mirror.theme.textPx(TextSize::S13) * 1.4f;  // the line wraps: look through its first row
    const float hintWidth = mirror.theme.font(TextSize::S14)->CalcTextSizeA(mirror.theme.textPx(TextSize::S14), FLT_MAX, 0,
                                                                              tr("Folder path")).x;
    for (bool burst : {false, true}) {
        SCOPED_TRACE(burst ? "all keys in one burst" : "one key at a time");
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(becomesInked(where(listed, "Found on this computer"), colors::muted)) << "no list";
        ASSERT_TRUE(eventually([&] { return svc->requests(Endpoint::Commits) >= 1; }));
        pointerTo(1, 1);  // keys go to the window under the pointer (no window manager)
        std::vector<std::string> names(size_t(tabs), "Tab");
        if (burst) {
            // Stopped, the program finds them all waiting at once. 8 ms apart: SDL takes a release and a
            // press of the same key within 2 ms for the keyboard's own repeat.
            names.push_back("Return");
            app->signal(SIGSTOP);
            keys(names, 8);
            app->signal(SIGCONT);
        } else {
            for (const std::string& k : names)
                keys({k}, 12);
            ASSERT_TRUE(pixelBecomes(choice, {"2C2C2C"})) << "the focus never reached the found folder";
            keys({"Return"}, 12);
        }
        EXPECT_TRUE(pixelBecomes(install, {"EBC02E"})) << "Install is not shown enabled";
        EXPECT_TRUE(becomesInked(goes, colors::okColor)) << "no \"Velmo UI goes into\" line";
        std::optional<std::array<int, 4>> ink;
        EXPECT_TRUE(eventually([&] {
            ink = boxOf("ink", "111111", {int(editor.x) + 4, int(editor.y) + 4, int(editor.x + editor.w) - 4,
                                           int(editor.y + editor.h) - 4});
            return ink && (*ink)[2] - (*ink)[0] > 3 * hintWidth;
        })) << "the editor does not show the folder";
        closeLikeAWindowManager();
        EXPECT_EQ(app->waitExit(5s), 0);
        app.reset();
        win.clear();
    }
}

namespace {

// The CPU and the disk kept busy while it lives: a spinning thread per core
// and one writing and syncing a file.
class BusyMachine {
public:
    explicit BusyMachine(const std::string& file) {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!stop_)
                    n = n + 1;
            });
        threads_.emplace_back([this, file] {
            const std::string block(1 << 20, 'x');
            while (!stop_) {
                FILE* f = std::fopen(file.c_str(), "w");
                if (!f)
                    return;
                for (int i = 0; i < 16 && !stop_; ++i) {
                    std::fwrite(block.data(), 1, block.size(), f);
                    std::fflush(f);
                    fsync(fileno(f));
                }
                std::fclose(f);
            }
        });
    }
    ~BusyMachine() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace

// Installs that end while the event loop waits for input, on a busy machine:
// each outcome, a success or a failure in turn, is drawn with no input at all.
TEST_F(RealWindow, EachInstallsOutcomeIsDrawnWithNoInputOnABusyMachine) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    const std::string addons = tmp / "home/game/AddOns";
    auto rel = currentRelease();
    auto ready = rememberedWithoutTheAddOn(addons);
    ASSERT_NO_FATAL_FAILURE(start());
    const Drawn install = where(ready, "Install");
    ASSERT_TRUE(pixelBecomes(install, {"EBC02E"})) << "the install button never became enabled";
    auto installed = [&](UI& u) {
        ready(u);
        u.cfg = {addons, rel->Commit, rel->File};
        u.installed = true;
        u.status = "Installed " + rel->Name() + ". Restart the game, or type /reload if it's running.";
    };
    const Drawn success = where(installed, "Installed " + rel->Name() + ". Restart the game, or type /reload if it's running.");
    const Drawn again = where(installed, "Reinstall");
    const std::string failure = "Couldn't install: " + svc->host() + " answered 500 Internal Server Error";
    const Drawn failed = where(
        [&](UI& u) {
            installed(u);
            u.status.clear();
            u.err = failure;
        },
        failure);
    BusyMachine busy(tmp / "load.bin");
    constexpr int rounds = 10;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool fails = round % 2 == 1;
        // The answer comes well after the click's own events were drawn: the loop waits when the task ends.
        svc->setBehaviour(Endpoint::Archive, fails ? testservice::Behaviour{Fault::Status, 500, false, 0}
                                                   : testservice::Behaviour{Fault::SlowHead, 0, false, 300});
        const int before = svc->requests(Endpoint::Archive);
        const Drawn& button = round == 0 ? install : again;  // installed, the status panel has two more lines
        clickAt(button.x + button.w / 2, button.y + button.h / 2);
        ASSERT_TRUE(eventually([&] { return svc->requests(Endpoint::Archive) > before; })) << "the click installed nothing";
        // Enabled again, and lit: the click gave it the focus.
        ASSERT_TRUE(pixelBecomes(again, {"464646"})) << "the button never came back from the install";
        if (fails)
            ASSERT_TRUE(becomesInked(failed, colors::errColor)) << "no error line";
        else
            ASSERT_TRUE(becomesInked(success, colors::okColor)) << "no success line";
    }
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

// Resized and back at once, again and again: each time the window shows the
// whole page, pixel for pixel as it was at the start.
TEST_F(RealWindow, AQuickResizeAndBackShowsTheWholePage) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(eventually([&] { return svc->requests(Endpoint::Commits) >= 1; }));
    const std::string fresh = settledShot();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        capture({"xdotool", "windowsize", win, "700", "800", "windowsize", win, "560", "660"}, {{"DISPLAY", x->display()}});
        EXPECT_TRUE(eventually([&] { return shot() == fresh; }))
            << "the window does not show the page it showed at the start (black: " << (pixel(3, 3) == "000000") << ")";
    }
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

// A bare pointer move onto an enabled button shows its hover look, and a
// move away takes it off again, without a click or anything else.
TEST_F(RealWindow, APointerMoveShowsAndTakesOffTheHoverLook) {
    auto ready = rememberedWithoutTheAddOn(tmp / "home/game/AddOns");
    ASSERT_NO_FATAL_FAILURE(start());
    struct Look {
        const char* label;
        const char* plain;
        const char* hovered;  // 1/8 toward black on the light accent, toward white on raised
    };
    for (const Look& l : {Look{"Install", "EBC02E", "CEA828"}, Look{"Check for updates", "2C2C2C", "464646"}}) {
        SCOPED_TRACE(l.label);
        const Drawn b = where(ready, l.label);
        ASSERT_TRUE(pixelBecomes(b, {l.plain})) << "not enabled";
        for (int round = 0; round < 2; ++round) {
            pointerTo(b.x + b.w / 2, b.y + b.h / 2);
            EXPECT_TRUE(pixelBecomes(b, {l.hovered})) << "no hover look after a move onto it";
            pointerTo(1, 1);
            EXPECT_TRUE(pixelBecomes(b, {l.plain})) << "the hover look stayed after a move away";
        }
    }
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

// The pointer is a text beam over the folder field and an arrow elsewhere on
// the page, each shape loaded from the desktop's cursor theme when first shown.
TEST_F(RealWindow, ThePointerIsATextBeamOverTheFolderFieldAndAnArrowElsewhere) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Drawn editor = lastDrawn([rel = currentRelease()](UI& u) {
        u.editing = true;
        u.release = rel;
    }, Drawn::Kind::Editor);
    ASSERT_GT(editor.w, 0);
    // The shape's name as SDL asked the theme for it: the X cursor font's
    // (Debian 12's SDL) or the CSS one (Debian 13's SDL asks for that first).
    auto shape = [&] { return capture({xtool, "cursor", "root"}, {{"DISPLAY", x->display()}}); };
    auto shows = [&](std::initializer_list<const char*> names) {
        return eventually([&] {
            const std::string now = shape();
            return std::any_of(names.begin(), names.end(), [&](const char* n) { return now == std::string(n) + "\n"; });
        });
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "each shape the first time" : "again");
        pointerTo(editor.x + editor.w / 2, editor.y + editor.h / 2);
        EXPECT_TRUE(shows({"xterm", "text"})) << "over the field: " << shape();
        pointerTo(editor.x + editor.w / 2, editor.y - 12);  // the page just above it
        EXPECT_TRUE(shows({"left_ptr", "default"})) << "off the field: " << shape();
    }
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

// What changes reaches X11 in whole tiles of the damage grid, exactly the
// tiles the hovered button reaches; an expose shows the whole window again. The test paints over the
// window as another client could: what the program shows next replaces the
// paint exactly where it hands pixels to the X server.
TEST_F(RealWindow, OnlyChangedTilesReachTheWindowAndAnExposeShowsAll) {
    auto ready = rememberedWithoutTheAddOn(tmp / "home/game/AddOns");
    ASSERT_NO_FATAL_FAILURE(start());
    const Drawn b = where(ready, "Check for updates");
    ASSERT_TRUE(pixelBecomes(b, {"2C2C2C"})) << "the check never ended";
    pointerTo(1, 1);  // off the list: a fresh Xvfb has the pointer in the middle of the screen, over the page
    const std::string page = settledShot();
    const std::string marker = "FF00FF";
    auto paint = [&] {
        capture({xtool, "paint", win, marker}, {{"DISPLAY", x->display()}});
        ASSERT_EQ(pixel(3, 3), marker) << "the paint did not reach the window";
    };
    constexpr int tile = 64;
    // The tiles the button's fill reaches, with the pixel either side the damage allows for rasterising.
    auto buttonTile = [&](int tx, int ty) {
        return tx * tile < std::ceil(b.x + b.w) + 1 && (tx + 1) * tile > std::floor(b.x) - 1 &&
               ty * tile < std::ceil(b.y + b.h) + 1 && (ty + 1) * tile > std::floor(b.y) - 1;
    };
    for (bool onto : {true, false}) {
        SCOPED_TRACE(onto ? "a move onto the button" : "a move away");
        ASSERT_NO_FATAL_FAILURE(paint());
        pointerTo(onto ? b.x + b.w / 2 : 1, onto ? b.y + b.h / 2 : 1);
        std::string want;
        for (int ty = 0; ty * tile < 660; ++ty, want += '\n')
            for (int tx = 0; tx * tile < 560; ++tx)
                want += buttonTile(tx, ty) ? '#' : '-';
        std::string grid;
        EXPECT_TRUE(eventually([&] {
            grid = capture({xtool, "tiles", win, marker, std::to_string(tile)}, {{"DISPLAY", x->display()}});
            return grid == want;
        })) << "shown (#: a tile shown, -: not, x: part of one):\n" << grid << "the button's tiles:\n" << want;
    }
    ASSERT_NO_FATAL_FAILURE(paint());
    capture({xtool, "expose", win}, {{"DISPLAY", x->display()}});
    EXPECT_TRUE(eventually([&] { return shot() == page; })) << "an expose did not show the whole page again";
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

TEST_F(RealWindow, UpdateAvailableWithThreeNewEntries) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    svc->setCommits(testservice::Service::sampleCommits(5));
    auto rel = currentRelease();
    const std::string addons = tmp / "home/game/AddOns";
    writeFile(addons + "/VelmoUI/VelmoUI.toc", "old");
    const Config remembered{addons, rel->Changes[3].Commit, "VelmoUI-2025-01-02-" + rel->Changes[3].Commit.substr(0, 7) + ".zip"};
    writeFile(tmp / "config/VelmoUI Installer/config.json", encodeConfig(remembered));
    ASSERT_NO_FATAL_FAILURE(start());
    auto outdated = [&](UI& u) {
        u.release = rel;
        u.cfg = remembered;
        u.installed = true;
    };
    EXPECT_TRUE(becomesInked(where(outdated, "Update available"), colors::accent)) << "no accent badge";
    EXPECT_TRUE(becomesInked(where(outdated, "What's new \xC2\xB7 3 changes since yours"), colors::muted, colors::bg));
    std::vector<Drawn> marks = drawnWhere(outdated, [](const Drawn& d) { return d.text == "\xE2\x80\xA2"; });
    ASSERT_EQ(marks.size(), 3u);
    for (const Drawn& m : marks)
        EXPECT_TRUE(becomesInked(m, colors::accent, colors::bg)) << "entry at y " << m.y << " is not marked";
    for (size_t i = 0; i < rel->Changes.size(); ++i) {
        Drawn subject = where(outdated, rel->Changes[i].Subject);
        EXPECT_TRUE(becomesInked(subject, i < 3 ? colors::fg : colors::muted, colors::bg)) << "entry " << i;
    }
    // The package's screenshot comes from here: VELMO_SCREENSHOT_OUT=packaging/screenshot.png.
    const char* out = std::getenv("VELMO_SCREENSHOT_OUT");
    const std::string shot = out ? std::string(out) : tmp / "update-available.png";
    capture({xtool, "shot", win, shot}, {{"DISPLAY", x->display()}});
    EXPECT_TRUE(fs::exists(shot));
}

// Chinese in a folder and in a commit subject, drawn from the system's fonts.
// The mirror lays the same texts out with the same faces, so the window's ink
// must end where the mirror's glyphs end; drawn as '?' (far narrower than
// these characters) the texts would end well short of that.
TEST_F(RealWindow, CjkFolderAndSubjectAreDrawnNotAsQuestionMarks) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    const std::string addons = tmp / "\xE6\x9D\x8E\xE6\x98\x8E/AddOns";  // 李明: a user's folder
    const std::string subject = "\xE4\xBF\xAE\xE5\xA4\x8D\xE4\xBB\xBB\xE5\x8A\xA1\xE8\xBF\xBD\xE8\xB8\xAA"
                                "\xE5\x99\xA8\xE7\x9A\x84\xE6\x98\xBE\xE7\xA4\xBA\xE9\x94\x99\xE8\xAF\xAF";  // 修复任务追踪器的显示错误
    svc->pushCommit(subject, "2025-06-02T10:00:00.000+02:00");
    auto shown = rememberedWithoutTheAddOn(addons);
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        std::string text;
        Color bg;
    };
    for (const Case& c : {Case{displayPath(addons), colors::panelBg}, Case{subject, colors::bg}}) {
        SCOPED_TRACE(c.text);
        const Drawn d = where(shown, c.text);
        ASSERT_GT(d.w, 0);
        ImFont* font = mirror.theme.font(d.sizeSp == 13 ? TextSize::S13 : TextSize::S14);
        std::string asQuestionMarks;
        for (const char* p = c.text.c_str(); *p;) {
            unsigned int cp = 0;
            p += std::max(ImTextCharFromUtf8(&cp, p, c.text.c_str() + c.text.size()), 1);
            asQuestionMarks += cp < 0x80 ? char(cp) : '?';
            ASSERT_NE(font->FindGlyphNoFallback(ImWchar(cp)), nullptr)
                << "U+" << std::hex << cp << ": no system font has it (tools/setup.sh installs fonts-wqy-microhei)";
        }
        auto width = [&](const std::string& t) { return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, t.c_str()).x; };
        const float end = d.x + width(c.text), questionEnd = d.x + width(asQuestionMarks);
        ASSERT_GT(end - questionEnd, 12) << "the test cannot tell these characters from '?'";
        char bg[8];
        std::snprintf(bg, sizeof bg, "%02X%02X%02X", c.bg.r, c.bg.g, c.bg.b);
        std::optional<std::array<int, 4>> ink;
        EXPECT_TRUE(eventually([&] {
            ink = boxOf("ink", bg, {int(d.x) - 2, int(d.y), int(end) + 3, int(d.y + d.h)});
            return ink && std::abs((*ink)[2] - end) <= 4 && std::abs((*ink)[0] - d.x) <= 4;
        })) << "ink from x " << (ink ? (*ink)[0] : -1) << " to " << (ink ? (*ink)[2] : -1) << "; the glyphs span "
            << d.x << " to " << end << ", as '?' they would end at " << questionEnd;
    }
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
    EXPECT_EQ(readFile(tmp / "stderr.txt"), "");
}

// The window in German, Russian, Chinese and Korean: the status panel's first
// line and the two buttons are drawn in that language and its script. The
// mirror lays out the same page in the same language; the window's ink must
// span what the mirror's glyphs span. The English texts would span otherwise
// by a margin, and so would question marks for characters the fonts lack.
TEST_F(RealWindow, StatusLineAndButtonsAreDrawnInTheLanguageAndItsScript) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    auto ready = rememberedWithoutTheAddOn(tmp / "home/game/AddOns");
    struct Item {
        const char* english;
        Drawn::Kind kind;
        Color bg;  // the panel under a text, a button's fill
        const char* context = nullptr;  // the catalogue's, where the text has one
        const char* translated() const { return context ? trc(context, english) : tr(english); }
    };
    const Item items[] = {
        {"Not installed", Drawn::Kind::Text, colors::panelBg, "installed version"},
        {"Install", Drawn::Kind::Button, colors::accent},
        {"Check for updates", Drawn::Kind::Button, colors::raised},
    };
    const float slack = 3;  // ink starts and ends this close to the glyphs' advances
    for (const char* lang : {"de", "ru", "zh_CN", "ko"}) {
        SCOPED_TRACE(lang);
        // The English extents first, to show the window's could not pass for them.
        std::optional<LanguageGuard> english("en");
        std::vector<std::pair<float, float>> englishSpans;
        auto span = [&](const Item& item) {
            const Drawn d = where(ready, item.translated());
            ImFont* font = mirror.theme.font(d.sizeSp == 13 ? TextSize::S13 : TextSize::S14);
            const float w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, d.text.c_str()).x;
            const float x0 = item.kind == Drawn::Kind::Button ? d.x + std::floor((d.w - w) / 2) : d.x;
            return std::pair{x0, x0 + w};
        };
        for (const Item& item : items)
            englishSpans.push_back(span(item));
        english.reset();
        LanguageGuard language(lang);  // the program's too: it inherits the environment
        ASSERT_NO_FATAL_FAILURE(start());
        for (size_t i = 0; i < std::size(items); ++i) {
            const Item& item = items[i];
            const Drawn d = where(ready, item.translated());
            SCOPED_TRACE(d.text);
            ASSERT_STRNE(item.translated(), item.english) << "no " << lang << " catalogue";
            ImFont* font = mirror.theme.font(d.sizeSp == 13 ? TextSize::S13 : TextSize::S14);
            for (const char* p = d.text.c_str(); *p;) {
                unsigned int cp = 0;
                p += std::max(ImTextCharFromUtf8(&cp, p, d.text.c_str() + d.text.size()), 1);
                ASSERT_NE(font->FindGlyphNoFallback(ImWchar(cp)), nullptr)
                    << "U+" << std::hex << cp << ": no font has it (tools/setup.sh installs fonts-wqy-microhei)";
            }
            const float x0 = span(item).first, x1 = span(item).second;  // (clang 14 cannot capture bindings)
            const auto [e0, e1] = englishSpans[i];
            // The English's ink would be off by twice what the window's may be.
            ASSERT_GE(std::max(std::abs(x0 - e0), std::abs(x1 - e1)), 2 * slack)
                << "the test cannot tell this from the English";
            char bg[8];
            std::snprintf(bg, sizeof bg, "%02X%02X%02X", item.bg.r, item.bg.g, item.bg.b);
            // A button inside, clear of its rounded corners; a text's whole box.
            const std::array<int, 4> area =
                item.kind == Drawn::Kind::Button
                    ? std::array<int, 4>{int(d.x) + 2, int(d.y) + 5, int(d.x + d.w) - 2, int(d.y + d.h) - 5}
                    : std::array<int, 4>{int(d.x) - 2, int(d.y), int(d.x + d.w), int(d.y + d.h)};
            std::optional<std::array<int, 4>> ink;
            EXPECT_TRUE(eventually([&] {
                ink = boxOf("ink", bg, area);
                return ink && std::abs((*ink)[0] - x0) <= slack && std::abs((*ink)[2] - x1) <= slack;
            })) << "ink from x " << (ink ? (*ink)[0] : -1) << " to " << (ink ? (*ink)[2] : -1) << "; the glyphs span "
                << x0 << " to " << x1 << ", the English would span " << e0 << " to " << e1;
        }
        closeLikeAWindowManager();
        EXPECT_EQ(app->waitExit(5s), 0);
        EXPECT_EQ(readFile(tmp / "stderr.txt"), "");
        app.reset();
        win.clear();
    }
}

TEST_F(RealWindow, SlowDownloadShowsItsAmountAndStops) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    const std::string addons = tmp / "home/game/AddOns";
    auto rel = currentRelease();
    ASSERT_NO_FATAL_FAILURE(clickInstall(addons, {Fault::SlowBody, 0, false, 400, 16384}));  // about fifteen seconds
    auto ready = [&](UI& u) {
        u.release = rel;
        u.cfg = {addons, "", ""};
    };

    const std::string line = "Downloading " + rel->Name() + "\xE2\x80\xA6";
    auto downloading = [&](UI& u) {
        ready(u);
        u.busy = true;
        u.downloading = true;
        u.stopCtx = std::make_shared<Context>();
        u.status = line;
    };
    // The amount is drawn right after the line's own text, in the status colour.
    Drawn amount = where(downloading, line);
    amount.x += mirror.theme.font(TextSize::S13)
                    ->CalcTextSizeA(mirror.theme.textPx(TextSize::S13), FLT_MAX, 0, line.c_str())
                    .x +
                3;
    amount.w = 80;
    EXPECT_TRUE(becomesInked(amount, colors::okColor)) << "no amount after \"" << line << "\"";
    // With the total known, the bar's done part starts at its left end.
    Drawn bar = lastDrawn(
        [&](UI& u) {
            downloading(u);
            u.got = {1, 2};
        },
        Drawn::Kind::Bar);
    ASSERT_GT(bar.w, 0);
    EXPECT_TRUE(eventually([&] { return pixel(bar.x + 1, bar.y) == "EBC02E"; })) << "no bar";
    Drawn stop = where(downloading, "Stop");
    ASSERT_TRUE(pixelBecomes(stop, {"2C2C2C"})) << "no Stop button";
    clickAt(stop.x + stop.w / 2, stop.y + stop.h / 2);
    auto stopped = [&](UI& u) {
        ready(u);
        u.err = "Couldn't install: the download was stopped";
    };
    EXPECT_TRUE(becomesInked(where(stopped, "Couldn't install: the download was stopped"), colors::errColor));
    EXPECT_EQ(fs::list(addons).size(), 0u);
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

TEST_F(RealWindow, RunsUnderWayland) {
    Weston weston(x->display(), tmp / "runtime");
    app.emplace(std::vector<std::string>{binary}, waylandEnv(weston), "", tmp / "stderr.txt");
    Process& wl = *app;
    // The page shows in the compositor's output: its background, and the header's ink where the page puts it.
    std::string origin;
    ASSERT_NO_FATAL_FAILURE(westonShowsThePage(origin));
    Drawn title = where([](UI& u) { u.editing = true; }, "Velmo UI");
    title.x += std::stof(origin);
    title.y += std::stof(origin.substr(origin.find(' ')));
    EXPECT_TRUE(becomesInked(title, colors::fg, colors::bg)) << "no header text at " << title.x << "," << title.y;
    // Native Wayland has no window framebuffer without GL: SDL's accelerated renderer draws.
    EXPECT_TRUE(loadsGl(wl.pid()));
    EXPECT_TRUE(wl.running());
    wl.signal(SIGTERM);  // Weston has no scripted close; SDL turns this into a quit
    EXPECT_EQ(wl.waitExit(5s), 0);
}

// X11 takes its scale from Xft.dpi in the resource database, as GTK and Qt do.
TEST_F(RealWindow, XftDpiScalesTheWindowAndItsTexts) {
    const Drawn ver = where([](UI& u) { u.editing = true; }, "Installer 1.1.0");
    struct Case { const char* dpi; float scale; const char* geometry; };
    // What is not a finite number of a plausible screen means scale 1.
    for (const Case& c : {Case{"96", 1, "560x660"}, Case{"144", 1.5f, "840x990"}, Case{"192", 2, "1120x1320"},
                          Case{"nan", 1, "560x660"}, Case{"inf", 1, "560x660"}, Case{"-1", 1, "560x660"},
                          Case{"1e9", 1, "560x660"}, Case{"", 1, "560x660"}, Case{"large", 1, "560x660"}}) {
        SCOPED_TRACE(c.dpi);
        capture({xtool, "resources", "root", std::string("Xft.dpi:\t") + c.dpi + "\n"}, {{"DISPLAY", x->display()}});
        ASSERT_NO_FATAL_FAILURE(start());
        std::string geometry = capture({"xdotool", "getwindowgeometry", win}, {{"DISPLAY", x->display()}});
        EXPECT_NE(geometry.find(c.geometry), std::string::npos) << geometry;
        // The header's ink ("Velmo UI" and "Installer 1.1.0"): 24 sp of Noto Sans has
        // capitals about 17 dp tall.
        const float s = c.scale;
        std::optional<std::array<int, 4>> ink;
        ASSERT_TRUE(eventually([&] { return (ink = boxOf("ink", "111111", {0, 0, int(900 * s), int(64 * s)})).has_value(); }));
        EXPECT_NEAR((*ink)[0], 24 * s, 3);
        EXPECT_NEAR((*ink)[3] - (*ink)[1], 17 * s, 3 * s);
        EXPECT_NEAR((*ink)[2], (ver.x + ver.w) * s, 8 * s);
        closeLikeAWindowManager();
        EXPECT_EQ(app->waitExit(5s), 0);
    }
}

// A Wayland session gets SDL's Wayland driver (libdecor draws the title bar),
// sharp at the compositor's scale: the page is drawn at twice its size in dp.
TEST_F(RealWindow, AWaylandSessionGetsANativeWindowAtScale2) {
    Weston weston(x->display(), tmp / "runtime", 2);
    app.emplace(std::vector<std::string>{binary},
                std::map<std::string, std::string>{{"WAYLAND_DISPLAY", weston.socket()}, {"XDG_RUNTIME_DIR", tmp / "runtime"},
                                                   {"DISPLAY", x->display()}, {"SDL_VIDEODRIVER", ""}, {"HOME", tmp / "home"},
                                                   {"XDG_CONFIG_HOME", tmp / "config"}},
                "", tmp / "stderr.txt");
    ASSERT_TRUE(eventually([&] { return svc->requests(Endpoint::Commits) >= 1; })) << readFile(tmp / "stderr.txt");
    EXPECT_EQ(capture({"xdotool", "search", "--pid", std::to_string(app->pid())}, {{"DISPLAY", x->display()}}), "")
        << "the window went to X11";
    std::string output;
    ASSERT_TRUE(eventually([&] {
        output = capture({"xdotool", "search", "--class", "weston"}, {{"DISPLAY", x->display()}});
        return !output.empty();
    }));
    win = output.substr(0, output.find('\n'));
    // Weston draws the pointer where it last saw it, and a fresh Xvfb has it in the middle of the screen,
    // over the page: up onto Weston's top bar, above everything measured below.
    capture({"xdotool", "mousemove", "1350", "10"}, {{"DISPLAY", x->display()}});
    // The folder panel spans the page less its insets: 512 dp, 1024 pixels.
    std::optional<std::array<int, 4>> panel;
    ASSERT_TRUE(eventually([&] {
        panel = boxOf("box", "1B1B1B", {0, 100, 1400, 1520});
        return panel && (*panel)[2] - (*panel)[0] == 1024;
    })) << "the panels are not 1024 pixels wide"
        << (panel ? ": x " + std::to_string((*panel)[0]) + " to " + std::to_string((*panel)[2]) + ", y " +
                        std::to_string((*panel)[1]) + " to " + std::to_string((*panel)[3])
                  : "");
    // "Velmo UI" at 24 sp above it: capitals about 34 pixels tall.
    const int left = (*panel)[0], top = (*panel)[1];
    auto ink = boxOf("ink", "111111", {left, top - 100, left + 200, top - 20});
    ASSERT_TRUE(ink);
    EXPECT_NEAR((*ink)[3] - (*ink)[1], 34, 6) << "ink from y " << (*ink)[1] << " to " << (*ink)[3];
    win.clear();
    app->signal(SIGTERM);  // SDL's quit
    EXPECT_EQ(app->waitExit(5s), 0);
    EXPECT_EQ(readFile(tmp / "stderr.txt"), "");
}

// The window system going away while the window runs: one line, status 1.
// Background tasks wake the event loop through the X server too: losing it
// while a download reports its progress is the same one line. Under
// ThreadSanitizer (that case runs in that build as well, chosen by its name)
// the handler is checked on whichever thread Xlib calls it.
struct LostDisplay {
    const char* name;
    const char* lost;  // as the line names it
    bool wayland;
    bool downloading;
};

class LosingTheDisplay : public RealWindow, public ::testing::WithParamInterface<LostDisplay> {};

TEST_P(LosingTheDisplay, IsSaidOnce) {
    const LostDisplay& c = GetParam();
    const std::string addons = tmp / "home/game/AddOns";
    std::optional<Weston> weston;
    if (c.wayland) {
        weston.emplace(x->display(), tmp / "runtime");
        app.emplace(std::vector<std::string>{binary}, waylandEnv(*weston), "", tmp / "stderr.txt");
        std::string origin;
        ASSERT_NO_FATAL_FAILURE(westonShowsThePage(origin));
    } else if (c.downloading) {
        ASSERT_NO_FATAL_FAILURE(clickInstall(addons, {Fault::SlowBody, 0, false, 50, 4096}));
        // Progress reports are being posted: a few of the body's pieces are in.
        ASSERT_TRUE(eventually([&] { return bytesHeldIn(app->pid(), addons) >= 3 * 4096; }))
            << "the download never began";
    } else {
        ASSERT_NO_FATAL_FAILURE(start());
    }
    win.clear();  // nothing left to take a screenshot of
    if (weston)
        weston->kill();
    else
        x->kill();
    EXPECT_EQ(app->waitExit(10s), 1);
    std::string err = readFile(tmp / "stderr.txt");
    EXPECT_TRUE(std::regex_match(
        err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d lost the connection to )" + std::string(c.lost) + "\n")))
        << err;
    if (c.downloading) {
        EXPECT_TRUE(std::filesystem::is_empty(addons)) << "the AddOns folder changed";
    }
}

// A game controller: SDL's virtual one, which the test build plugs in and
// moves as the test writes to it (tests/window/virtual_controller.h).
class ControllerWindow : public RealWindow {
protected:
    // SDL_GameControllerButton and SDL_GameControllerAxis numbers.
    static constexpr int buttonA = 0, buttonB = 1, dpadUp = 11, dpadDown = 12, axisLeftY = 1;
    int pad_ = -1;

    void TearDown() override {
        RealWindow::TearDown();
        if (pad_ >= 0)
            ::close(pad_);
    }
    void startWithController() {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        pad_ = fds[1];
        auto env = appEnv();
        env["VELMO_VIRTUAL_CONTROLLER_FD"] = std::to_string(fds[0]);
        app.emplace(std::vector<std::string>{binary}, env, "", tmp / "stderr.txt", fds[0]);
        ::close(fds[0]);
        ASSERT_NO_FATAL_FAILURE(findWindow());
    }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        ASSERT_EQ(::write(pad_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    void press(int button) {
        send("button " + std::to_string(button) + " 1");
        send("button " + std::to_string(button) + " 0");
    }
    // The accent ring around what the mirror draws at d.
    bool ringAround(const Drawn& d) {
        return eventually([&] {
            const std::string p = pixel(d.x - 2, d.y + d.h / 2);
            return fullInk(p, colors::accent, colors::panelBg) || fullInk(p, colors::accent, colors::bg);
        });
    }
};

TEST_F(ControllerWindow, TheDPadAndAFindPickAndInstallTheGame) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    gameOnTheComputer();
    ASSERT_NO_FATAL_FAILURE(startWithController());
    send("attach");
    // The editor has the focus at a first start: Browse…, then the game found.
    Drawn choice = where(listed(), shownGame);
    ASSERT_TRUE(becomesInked(where(listed(), "Found on this computer"), colors::muted)) << "no list";
    press(dpadDown);
    press(dpadDown);
    ASSERT_TRUE(ringAround(choice)) << "two presses down did not reach the game found";
    press(buttonA);
    Drawn install = where(picked(), "Install");
    ASSERT_TRUE(pixelBecomes(install, {"EBC02E"})) << "A chose nothing";
    press(dpadDown);
    ASSERT_TRUE(ringAround(install)) << "down from the game did not reach Install";
    press(buttonA);
    ASSERT_TRUE(eventually([&] { return fs::exists(addons + "/VelmoUI/VelmoUI.toc"); })) << "nothing was installed";
    EXPECT_EQ(readFile(addons + "/VelmoUI/Modules/core.lua"), "-- core\n");
    closeLikeAWindowManager();
    EXPECT_EQ(app->waitExit(5s), 0);
}

TEST_F(ControllerWindow, BCancelsTheQuestion) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    svc->setCommits(testservice::Service::sampleCommits(3));
    const auto rel = currentRelease();
    const std::string addons = tmp / "home/Games/World of Warcraft/_classic_beta_/Interface/AddOns";
    writeFile(addons + "/VelmoUI/VelmoUI.toc", "## Title: Velmo UI\n");
    writeFile(tmp / "config/VelmoUI Installer/config.json", encodeConfig({addons, rel->Commit, rel->File}));
    const Release older = ReleaseAt(*rel, rel->Changes[1].Commit).value();
    ASSERT_NO_FATAL_FAILURE(startWithController());
    send("attach");
    auto shown = [&](UI& u) {
        u.release = rel;
        u.cfg = {addons, rel->Commit, rel->File};
        u.installed = true;
    };
    auto asked = [&](UI& u) {
        shown(u);
        u.chosen = std::make_shared<const Release>(older);
    };
    Drawn question = where(asked, "Replace " + rel->Name() + " with " + older.Name() + "?");
    // Change, Reinstall, Check for updates, Install from a file…, the list; its second entry; A asks.
    ASSERT_TRUE(becomesInked(where(shown, rel->Changes[1].Subject), colors::muted, colors::bg)) << "no list";
    for (int i = 0; i < 6; ++i)
        press(dpadDown);
    press(buttonA);
    ASSERT_TRUE(becomesInked(question, colors::fg)) << "A on the second entry asked nothing";
    press(buttonB);
    EXPECT_TRUE(eventually([&] { return !inked(question, colors::fg, colors::panelBg); })) << "B left the question";
    EXPECT_EQ(decodeConfig(readFile(tmp / "config/VelmoUI Installer/config.json")).Installed, rel->Commit);
}

TEST_F(ControllerWindow, AControllerPluggedInLaterWorks) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    gameOnTheComputer();
    ASSERT_NO_FATAL_FAILURE(startWithController());
    Drawn choice = where(listed(), shownGame);
    ASSERT_TRUE(becomesInked(where(listed(), "Found on this computer"), colors::muted)) << "no list";
    send("attach");  // after the window has drawn its search's answer
    press(dpadDown);
    press(dpadDown);
    EXPECT_TRUE(ringAround(choice)) << "the controller plugged in later moved nothing";
    send("detach");
    send("attach");  // out and in again
    press(dpadUp);
    EXPECT_TRUE(ringAround(where(listed(), "Browse\xE2\x80\xA6"))) << "plugged in again it moved nothing";
}

TEST_F(ControllerWindow, AHeldDirectionRepeats) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    gameOnTheComputer();
    ASSERT_NO_FATAL_FAILURE(startWithController());
    send("attach");
    Drawn choice = where(listed(), shownGame);
    ASSERT_TRUE(becomesInked(where(listed(), "Found on this computer"), colors::muted)) << "no list";
    send("button " + std::to_string(dpadDown) + " 1");  // one press: Browse…; held, on to the game
    EXPECT_TRUE(ringAround(choice)) << "holding down did not repeat";
    send("button " + std::to_string(dpadDown) + " 0");
}

TEST_F(ControllerWindow, SmallStickDeflectionsDoNothing) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    gameOnTheComputer();
    ASSERT_NO_FATAL_FAILURE(startWithController());
    send("attach");
    ASSERT_TRUE(becomesInked(where(listed(), "Found on this computer"), colors::muted)) << "no list";
    // Up from the editor would wrap to the page's last stops, and Browse… comes
    // only from the editor: if any small deflection counted, one push down never lands there.
    for (int value : {-9000, -3000, -10000}) {
        send("axis " + std::to_string(axisLeftY) + " " + std::to_string(value));
        send("axis " + std::to_string(axisLeftY) + " 0");
    }
    send("axis " + std::to_string(axisLeftY) + " 30000");
    send("axis " + std::to_string(axisLeftY) + " 0");
    EXPECT_TRUE(ringAround(where(listed(), "Browse\xE2\x80\xA6"))) << "the stick drifted, or its push did nothing";
}

INSTANTIATE_TEST_SUITE_P(RealWindow, LosingTheDisplay,
                         ::testing::Values(LostDisplay{"LosingTheXServer", "the X server", false, false},
                                           LostDisplay{"LosingTheXServerDuringADownload", "the X server", false, true},
                                           LostDisplay{"LosingTheWaylandCompositor", "the Wayland compositor", true,
                                                       false}),
                         [](const ::testing::TestParamInfo<LostDisplay>& info) { return std::string(info.param.name); });
