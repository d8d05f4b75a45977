// The Debian package, end to end: built with cpack, checked by lintian, its
// desktop entry, metainfo and systemd user units validated, installed into
// this machine with dpkg, its manual page read with man, the installed
// program's command line asked for its version and help (in English and in
// French), the program started in French as the desktop entry says, its
// window seen with our icon and class and French texts, closed, and the
// package purged again.
#include "process.h"
#include "tempdir.h"

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace velmo::testing;
using namespace std::chrono_literals;

namespace {

const std::string appId = VELMO_APP_ID;
const std::string cpack = VELMO_CPACK;
const std::string cpackConfig = VELMO_CPACK_CONFIG;
const std::string xtool = VELMO_XTOOL;
const std::string packageName = "velmo-ui-installer";
const std::string version = VELMO_VERSION;
const std::string linguas = VELMO_LINGUAS;  // the catalogues the package carries, space-separated
const std::string userUnits = "/usr/lib/systemd/user/";
const std::vector<std::string> unitNames{"velmo-ui-installer-update.service", "velmo-ui-installer-update.timer"};

// Runs a command to its end; its exit status, with its output in log.
int run(std::vector<std::string> argv, const std::string& log, std::chrono::seconds limit = 300s) {
    Process p(std::move(argv), {}, log, log);
    return p.waitExit(limit).value_or(-1);
}

// Other test runs on this machine install the same package: one at a time.
class MachineLock {
public:
    MachineLock() : fd_(::open("/tmp/velmo-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~MachineLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

private:
    int fd_;
};

// The first line of a text.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The program and arguments of a desktop entry's Exec line (field codes dropped).
std::vector<std::string> execLine(const std::string& desktopFile) {
    std::ifstream in(desktopFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) != 0)
            continue;
        std::istringstream words(line.substr(5));
        std::vector<std::string> argv;
        for (std::string w; words >> w;)
            if (w.size() != 2 || w[0] != '%')
                argv.push_back(w);
        return argv;
    }
    return {};
}

// The installed program's window, started as the desktop entry says in the
// language given (over a German locale), seen until it stops changing, and
// closed again.
struct Shown {
    std::string win, identity;
    std::string firstPanel;  // the ink of the panel below the header, in tiles of 4 pixels
};

// The first panel's rows of a map of the panels' colour (velmo-xtool tiles):
// the header above it and the gap below it have no tile of that colour.
std::string firstPanel(const std::string& tiles) {
    std::string panel;
    std::istringstream in(tiles);
    for (std::string row; std::getline(in, row);) {
        if (row.find('-') != std::string::npos)
            panel += row + "\n";
        else if (!panel.empty())
            break;
    }
    return panel;
}

Shown showWindow(const std::vector<std::string>& argv, const Xvfb& x, const TempDir& tmp, const std::string& lang) {
    Process app(argv,
                {{"DISPLAY", x.display()}, {"HOME", tmp / "home"}, {"XDG_CONFIG_HOME", tmp / "config"},
                 {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}, {"PATH", "/usr/bin:/bin"}, {"LANGUAGE", lang},
                 {"LANG", "de_DE.UTF-8"}},
                "", tmp / ("app-" + lang + ".log"));
    const std::map<std::string, std::string> display{{"DISPLAY", x.display()}};
    Shown shown;
    auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && shown.identity.find("icon=64x64") == std::string::npos) {
        shown.win = capture({"xdotool", "search", "--all", "--pid", std::to_string(app.pid()), "--name", "^Velmo UI Installer$"},
                            display);
        shown.win = shown.win.substr(0, shown.win.find('\n'));
        if (!shown.win.empty())
            shown.identity = capture({xtool, "identity", shown.win}, display);
        std::this_thread::sleep_for(100ms);
    }
    if (shown.win.empty())
        return shown;
    // Tiles wholly of the panels' colour (1B1B1B) show where the panel's texts are not.
    std::string ink, last;
    end = std::chrono::steady_clock::now() + 20s;
    do {
        last = std::exchange(ink, capture({xtool, "tiles", shown.win, "1B1B1B", "4"}, display));
        std::this_thread::sleep_for(300ms);
    } while (std::chrono::steady_clock::now() < end && (ink.empty() || ink != last));
    shown.firstPanel = firstPanel(ink);
    capture({xtool, "close", shown.win}, display);
    EXPECT_EQ(app.waitExit(10s), 0) << readFile(tmp / ("app-" + lang + ".log"));
    return shown;
}

} // namespace

class Package : public ::testing::Test {
protected:
    TempDir tmp;
    bool installed = false;

    void TearDown() override {
        if (installed) {
            EXPECT_EQ(run({"dpkg", "--purge", packageName}, tmp / "purge.log"), 0) << readFile(tmp / "purge.log");
        }
    }

    std::string buildDeb() {
        std::string out = tmp / "deb";
        int rc = run({cpack, "-G", "DEB", "--config", cpackConfig, "-B", out}, tmp / "cpack.log");
        EXPECT_EQ(rc, 0) << readFile(tmp / "cpack.log");
        for (const auto& e : std::filesystem::directory_iterator(out))
            if (e.path().extension() == ".deb")
                return e.path();
        return "";
    }

    // systemd-analyze verify on the installed user units: their syntax, the
    // program ExecStart names, the manual page Documentation names. It reads
    // the files without a running service manager, but needs a runtime folder.
    void verifyUserUnits() {
        if (::access("/usr/bin/systemd-analyze", X_OK) != 0) {
            std::fprintf(stderr, "\n*** NOT RUN: systemd-analyze verify of the user units (no systemd-analyze). ***\n\n");
            if (std::getenv("CI"))
                ADD_FAILURE() << "CI installs systemd (tools/setup.sh); systemd-analyze must be there";
            return;
        }
        std::filesystem::create_directories(tmp / "runtime");
        std::filesystem::permissions(tmp / "runtime", std::filesystem::perms::owner_all);
        std::vector<std::string> argv{"systemd-analyze", "verify", "--user"};
        for (const std::string& unit : unitNames)
            argv.push_back(userUnits + unit);
        Process p(argv, {{"XDG_RUNTIME_DIR", tmp / "runtime"}, {"HOME", tmp / "home"}, {"MANPATH", ""}}, tmp / "verify.log",
                  tmp / "verify.log");
        EXPECT_EQ(p.waitExit(60s), 0) << readFile(tmp / "verify.log");
        EXPECT_EQ(readFile(tmp / "verify.log"), "") << "systemd-analyze verify has complaints";
    }
};

TEST_F(Package, BuildsValidatesInstallsStartsAndPurges) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "\n*** NOT RUN: installing a package into this machine needs root (dpkg -i). ***\n\n");
        if (std::getenv("CI"))
            FAIL() << "CI runs as root; this test must run there";
        GTEST_SKIP() << "installing a package needs root";
    }
    const std::string deb = buildDeb();
    ASSERT_FALSE(deb.empty()) << "cpack made no package";

    // Debian's checks of a package: not one error or warning. A tag that is
    // wrong for this package is overridden in the package, with the reason.
    EXPECT_EQ(run({"lintian", "--fail-on", "error,warning", deb}, tmp / "lintian.log"), 0)
        << readFile(tmp / "lintian.log");

    // Run-time dependencies come from the binary, not from a hand-made list.
    std::string depends = capture({"dpkg-deb", "--field", deb, "Depends"});
    for (const char* lib : {"libsdl2-2.0-0", "libcurl", "libzip", "libunibreak", "libc6", "libfontconfig1"})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " missing from Depends: " << depends;
    // Chinese, Japanese and Korean come from the desktop's fonts: a CJK face is recommended.
    std::string recommends = capture({"dpkg-deb", "--field", deb, "Recommends"});
    EXPECT_NE(recommends.find("fonts-noto-cjk"), std::string::npos) << recommends;

    MachineLock lock;
    ASSERT_EQ(run({"dpkg", "-i", deb}, tmp / "install.log"), 0) << readFile(tmp / "install.log");
    installed = true;

    const std::string desktop = "/usr/share/applications/" + appId + ".desktop";
    const std::string metainfo = "/usr/share/metainfo/" + appId + ".metainfo.xml";
    EXPECT_EQ(run({"desktop-file-validate", desktop}, tmp / "desktop.log"), 0) << readFile(tmp / "desktop.log");
    EXPECT_EQ(run({"appstreamcli", "validate", "--no-net", metainfo}, tmp / "metainfo.log"), 0)
        << readFile(tmp / "metainfo.log");
    for (const std::string& icon : {"scalable/apps/" + appId + ".svg", "48x48/apps/" + appId + ".png",
                                   "256x256/apps/" + appId + ".png"})
        EXPECT_EQ(::access(("/usr/share/icons/hicolor/" + icon).c_str(), R_OK), 0) << icon;

    // The manual page, found and shown as a user reads it.
    const std::map<std::string, std::string> manEnv{{"MANPATH", ""}, {"MANWIDTH", "80"}, {"LANG", "C.UTF-8"}};
    EXPECT_EQ(capture({"man", "-w", packageName}, manEnv), "/usr/share/man/man1/" + packageName + ".1.gz\n");
    const std::string page = capture({"man", "-P", "cat", packageName}, manEnv);
    for (const char* part : {"VELMO-UI-INSTALLER(1)", "SYNOPSIS", "OPTIONS", "--update", "--check", "EXIT STATUS",
                             "ENVIRONMENT", "SDL_VIDEODRIVER", "https_proxy", "VelmoUI Installer/config.json",
                             "velmo-ui-installer-update.timer", "--update; %command%"})
        EXPECT_NE(page.find(part), std::string::npos) << part << " missing from the manual page:\n" << page;

    // The systemd user timer and its service, shipped (disabled) where the
    // user's service manager finds them, and accepted by systemd's own check.
    const std::string files = capture({"dpkg", "-L", packageName});
    for (const std::string& unit : unitNames)
        EXPECT_NE(files.find("\n" + userUnits + unit + "\n"), std::string::npos) << unit << " not in the package:\n"
                                                                                << files;
    verifyUserUnits();

    // The command line needs no display: the installed program's --version
    // and --help, as GNU programs give them.
    const std::map<std::string, std::string> noDisplay{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", tmp / "home"}};
    Process versionRun({"/usr/bin/" + packageName, "--version"}, noDisplay, tmp / "version.out", tmp / "version.err");
    EXPECT_EQ(versionRun.waitExit(30s), 0) << readFile(tmp / "version.err");
    EXPECT_EQ(firstLine(readFile(tmp / "version.out")), packageName + " (Velmo UI Installer) " + version);
    Process helpRun({"/usr/bin/" + packageName, "--help"}, noDisplay, tmp / "help.out", tmp / "help.err");
    EXPECT_EQ(helpRun.waitExit(30s), 0) << readFile(tmp / "help.err");
    EXPECT_EQ(firstLine(readFile(tmp / "help.out")),
              "Usage: velmo-ui-installer [--check | --update [--commit ID]] [--folder PATH]");
    EXPECT_EQ(readFile(tmp / "help.err"), "");

    // Every language's catalogue is in the package, and the installed program
    // finds them: LANGUAGE chooses French over the user's German locale.
    std::istringstream langs(linguas);
    for (std::string lang; langs >> lang;) {
        const std::string mo = "/usr/share/locale/" + lang + "/LC_MESSAGES/" + packageName + ".mo";
        EXPECT_NE(files.find("\n" + mo + "\n"), std::string::npos) << mo << " not in the package";
    }
    std::map<std::string, std::string> french = noDisplay;
    french.insert({{"LANGUAGE", "fr"}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}});
    Process frenchHelp({"/usr/bin/" + packageName, "--help"}, french, tmp / "help-fr.out", tmp / "help-fr.err");
    EXPECT_EQ(frenchHelp.waitExit(30s), 0) << readFile(tmp / "help-fr.err");
    EXPECT_EQ(firstLine(readFile(tmp / "help-fr.out")),
              "Usage\u00A0: velmo-ui-installer [--check | --update [--commit ID]] [--folder CHEMIN]");
    EXPECT_NE(readFile(desktop).find("\nComment[de]="), std::string::npos) << "the desktop entry has no German comment";

    // The notices of what the executable embeds travel with it.
    const std::string copyright = readFile("/usr/share/doc/" + packageName + "/copyright");
    for (const char* notice : {"License: Expat", "The Velmo UI Installer developers", "License: OFL-1.1",
                               "Google", "Omar Cornut"})
        EXPECT_NE(copyright.find(notice), std::string::npos) << notice << " missing from the copyright file";

    std::vector<std::string> argv = execLine(desktop);
    ASSERT_FALSE(argv.empty()) << "no Exec line in " << desktop;
    Xvfb x;
    const Shown inFrench = showWindow(argv, x, tmp, "fr");
    ASSERT_FALSE(inFrench.win.empty()) << "the installed program showed no window: " << readFile(tmp / "app-fr.log");
    EXPECT_EQ(inFrench.identity, "class=" + appId + "/" + appId + " icon=64x64\n");
    const Shown inEnglish = showWindow(argv, x, tmp, "en");
    ASSERT_FALSE(inEnglish.win.empty()) << readFile(tmp / "app-en.log");
    ASSERT_FALSE(inFrench.firstPanel.empty()) << "no panel found in the window";
    EXPECT_NE(inFrench.firstPanel, inEnglish.firstPanel) << "the window in French drew the same texts as in English";

    ASSERT_EQ(run({"dpkg", "--purge", packageName}, tmp / "purge.log"), 0) << readFile(tmp / "purge.log");
    installed = false;
    EXPECT_NE(::access("/usr/bin/velmo-ui-installer", F_OK), 0) << "the purge left the program behind";
    EXPECT_NE(::access(desktop.c_str(), F_OK), 0) << "the purge left the desktop entry behind";
    EXPECT_NE(::access(("/usr/share/man/man1/" + packageName + ".1.gz").c_str(), F_OK), 0)
        << "the purge left the manual page behind";
}
