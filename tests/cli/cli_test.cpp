// The program's command line, run as a child against the loopback service:
// what it prints where, its exit status, and what it leaves in the folder.
#include "config.h"
#include "eventually.h"
#include "menu_command.h"
#include "noise.h"
#include "options.h"
#include "process.h"
#include "release.h"
#include "service.h"
#include "tempdir.h"
#include "tree.h"
#include "version.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pty.h>
#include <regex>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace velmo;
using namespace velmo::testing;
using namespace std::chrono_literals;
using testservice::Endpoint;
using testservice::Fault;

namespace {

const std::string binary = VELMO_LOOPBACK_BINARY;
constexpr int servicePort = VELMO_LOOPBACK_PORT;

struct Ran {
    int status = -1;
    std::string out, err;
};

// A folder's lock held as a running install holds it: flock on the folder's
// own descriptor, for as long as this lives.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~FolderLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

} // namespace

class CommandLine : public ::testing::Test {
protected:
    TempDir tmp;
    std::unique_ptr<testservice::Service> svc;
    std::vector<testservice::Commit> commits = testservice::Service::sampleCommits(5);  // newest first
    const std::string game = tmp / "game/_retail_";
    const std::string addons = tmp / "game/_retail_/Interface/AddOns";
    const std::string configFile = tmp / "config/VelmoUI Installer/config.json";

    void SetUp() override {
        svc = std::make_unique<testservice::Service>(VELMO_LOOPBACK_CA);
        try {
            svc->start(servicePort);
        } catch (const std::exception& e) {
            FAIL() << "the loopback service needs port " << servicePort << " (fixed in the test build): " << e.what();
        }
        svc->setCommits(commits);
        writeFile(tmp / "fixture/VelmoUI.toc", "## Title: Velmo UI\n");
        writeFile(tmp / "fixture/Modules/core.lua", "-- core\n");
        svc->setArchiveFolder(tmp / "fixture");
        buildTree(game, {"f:Wow.exe", "d:Interface/AddOns", "f:Interface/AddOns/Other/Other.toc=other"});
    }
    void TearDown() override {
        if (svc)
            svc->stop();
    }

    // No display of any kind: the command line must not need one.
    std::map<std::string, std::string> env() {
        return {{"HOME", tmp / "home"}, {"XDG_CONFIG_HOME", tmp / "config"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    }
    Process start(std::vector<std::string> args) {
        args.insert(args.begin(), binary);
        return Process(std::move(args), env(), tmp / "out.txt", tmp / "err.txt");
    }
    Ran finish(Process& p) {
        Ran r;
        std::optional<int> st = p.waitExit(60s);
        EXPECT_TRUE(st) << "the command did not end";
        r.status = st.value_or(-1);
        r.out = readFile(tmp / "out.txt");
        r.err = readFile(tmp / "err.txt");
        return r;
    }
    Ran run(std::vector<std::string> args) {
        Process p = start(std::move(args));
        return finish(p);
    }

    static std::string nameOf(const testservice::Commit& c) {
        return c.date.substr(0, 10) + " \xC2\xB7 " + c.id.substr(0, 7);
    }
    static std::string fileOf(const testservice::Commit& c) {
        return "VelmoUI-" + c.date.substr(0, 10) + "-" + c.id.substr(0, 7) + ".zip";
    }
    // An older install of the add-on, remembered as commit c.
    void installedAt(const testservice::Commit& c) {
        writeFile(addons + "/VelmoUI/VelmoUI.toc", "## Title: Velmo UI (old)\n");
        remember({addons, c.id, fileOf(c)});
    }
    void remember(const Config& cfg) { writeFile(configFile, encodeConfig(cfg)); }
    Config remembered() { return decodeConfig(readFile(configFile)); }
    bool holdsNewest(const std::string& folder) {
        return readFile(folder + "/VelmoUI/VelmoUI.toc") == "## Title: Velmo UI\n" &&
               readFile(folder + "/VelmoUI/Modules/core.lua") == "-- core\n";
    }
};

// Everything a run that changes nothing must leave as it found.
struct Untouched {
    Tree folder;
    std::string config;
};

TEST_F(CommandLine, ChecksAndUpdatesByWhatTheFolderHolds) {
    enum class Setup { UpToDate, TwoBehind, UnknownVersion, NotInstalled, NothingRemembered };
    struct Case {
        const char* name;
        Setup setup;
        std::vector<std::string> args;
        int status;
        std::string out;  // a regular expression for all of standard output
        std::string err;  // standard error, exactly
        bool installs;    // the folder then holds the newest, remembered; otherwise nothing changed
    };
    const std::string newest = nameOf(commits[0]), older = nameOf(commits[2]);
    const std::string folderLine = "Folder: " + addons + "\n";
    const std::string checking = "Checking for updates\xE2\x80\xA6\n";
    const std::string installedLines = checking + "Downloading " + newest + "\xE2\x80\xA6\n" +
                                       "(Downloaded [0-9.]+( of [0-9.]+)? MB\n)?Installed " + newest +
                                       "\\. Restart the game, or type /reload if it's running\\.\n";
    const std::string nothingRemembered = "No game folder is remembered yet. Give one with --folder PATH.\n";
    const Case cases[] = {
        {"up to date, check", Setup::UpToDate, {"--check"}, 0,
         folderLine + "Installed: " + newest + "\nLatest: " + newest + "\nUp to date\n", "", false},
        {"up to date, update", Setup::UpToDate, {"--update"}, 0,
         checking + "Up to date: " + newest + " is installed\\.\n", "", false},
        {"update available, check", Setup::TwoBehind, {"--check"}, 10,
         folderLine + "Installed: " + older + "\nLatest: " + newest +
             "\nUpdate available \xC2\xB7 2 changes since yours\n",
         "", false},
        {"update available, update", Setup::TwoBehind, {"--update"}, 0, installedLines, "", true},
        {"version unknown, check", Setup::UnknownVersion, {"--check"}, 10,
         folderLine + "Installed: Installed \\(version unknown\\)\nLatest: " + newest + "\nUpdate available\n", "",
         false},
        {"not installed, check", Setup::NotInstalled, {"--check"}, 10,
         folderLine + "Installed: Not installed\nLatest: " + newest + "\nNot installed yet; --update installs it\n", "",
         false},
        {"not installed, update", Setup::NotInstalled, {"--update"}, 0, installedLines, "", true},
        {"nothing remembered, check", Setup::NothingRemembered, {"--check"}, 1, "", nothingRemembered, false},
        {"nothing remembered, update", Setup::NothingRemembered, {"--update"}, 1, "", nothingRemembered, false},
        {"nothing remembered, a game folder given", Setup::NothingRemembered, {"--update", "--folder", game}, 0,
         installedLines, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(tmp / "game");
        std::filesystem::remove_all(tmp / "config");
        buildTree(game, {"f:Wow.exe", "d:Interface/AddOns", "f:Interface/AddOns/Other/Other.toc=other"});
        switch (c.setup) {
        case Setup::UpToDate: installedAt(commits[0]); break;
        case Setup::TwoBehind: installedAt(commits[2]); break;
        case Setup::UnknownVersion:
            installedAt(commits[2]);
            remember({addons, "", ""});
            break;
        case Setup::NotInstalled: remember({addons, "", ""}); break;
        case Setup::NothingRemembered: break;
        }
        Untouched before{readTree(tmp / "game"), readFile(configFile)};
        int downloads = svc->requests(Endpoint::Archive);

        Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << "stdout:\n" << r.out << "\nwanted:\n" << c.out;
        EXPECT_EQ(r.err, c.err);
        if (c.installs) {
            EXPECT_TRUE(holdsNewest(addons));
            EXPECT_EQ(readFile(addons + "/Other/Other.toc"), "other");
            EXPECT_EQ(remembered(), (Config{addons, commits[0].id, fileOf(commits[0])}));
        } else {
            EXPECT_EQ(readTree(tmp / "game"), before.folder);
            EXPECT_EQ(readFile(configFile), before.config);
            EXPECT_EQ(svc->requests(Endpoint::Archive), downloads) << "nothing was to be downloaded";
        }
    }
}

TEST_F(CommandLine, FailsWithOneSentenceAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(testservice::Service&)> arrange;
        std::string err;  // a regular expression for all of standard error
        int status = 1;
        bool folderLocked = false;  // another install holds the AddOns folder meanwhile
    };
    const Case cases[] = {
        {"service down, check", {"--check"}, [](testservice::Service& s) { s.stop(); }, "[^\n]+\n"},
        {"service down, update", {"--update"}, [](testservice::Service& s) { s.stop(); }, "[^\n]+\n"},
        {"service fails", {"--update"}, [](testservice::Service& s) { s.setBehaviour(Endpoint::Commits, {Fault::Status, 503}); },
         ".*503.*\n"},
        {"archive fails", {"--update"}, [](testservice::Service& s) { s.setBehaviour(Endpoint::Archive, {Fault::Cut}); },
         "Not installed: [^\n]+\n"},
        {"a folder that isn't there", {"--update", "--folder", "/nowhere/at/all"}, {}, "That folder doesn't exist\\.\n"},
        {"a folder that isn't the game's", {"--check", "--folder", tmp / "fixture"}, {},
         "That isn't a WoW folder\\. Pick the game folder \\(_classic_beta_\\) or its Interface/AddOns\\.\n"},
        {"a commit not in the list", {"--update", "--commit", "deadbeef00"}, {},
         "The change deadbeef00 isn't among the add-on's latest 5 changes\\.\n"},
        {"a commit prefix that fits several", {"--update", "--commit", "c0ffee0"}, {},
         "More than one change starts with c0ffee0\\. Give more of its commit id\\.\n"},
        {"a commit id too short", {"--update", "--commit", "c0ffee"}, {},
         "A version is given by its commit id: at least its first 7 characters, 0-9 and a-f\\.\n"},
        {"a folder another install holds", {"--update"}, {},
         "Not installed: another install into this folder is running, try again when it's done\n", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svc->stop();
        svc = std::make_unique<testservice::Service>(VELMO_LOOPBACK_CA);
        svc->start(servicePort);
        svc->setCommits(commits);
        svc->setArchiveFolder(tmp / "fixture");
        installedAt(commits[2]);
        if (c.arrange)
            c.arrange(*svc);
        std::optional<FolderLock> lock;
        if (c.folderLocked) {
            lock.emplace(addons);
            ASSERT_TRUE(lock->held()) << "could not lock " << addons << ": " << std::strerror(errno);
        }
        Untouched before{readTree(tmp / "game"), readFile(configFile)};

        Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << "stderr:\n" << r.err;
        if (c.folderLocked) {
            EXPECT_EQ(svc->requests(Endpoint::Archive), 0) << "the lock is taken before the download";
        }
        EXPECT_EQ(r.out.find("Installed "), std::string::npos) << r.out;
        EXPECT_EQ(readTree(tmp / "game"), before.folder);
        EXPECT_EQ(readFile(configFile), before.config);
    }
}

TEST_F(CommandLine, InstallsTheVersionACommitNames) {
    installedAt(commits[0]);
    Ran r = run({"--update", "--commit", commits[3].id.substr(0, 9)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Installed " + nameOf(commits[3]) + ". "), std::string::npos) << r.out;
    EXPECT_TRUE(holdsNewest(addons));  // (the service serves one archive for every commit)
    EXPECT_EQ(svc->lastTarget(Endpoint::Archive).find(commits[0].id), std::string::npos);
    EXPECT_NE(svc->lastTarget(Endpoint::Archive).find(commits[3].id), std::string::npos);
    EXPECT_EQ(remembered(), (Config{addons, commits[3].id, fileOf(commits[3])}));

    // Once there, the same version is not fetched again.
    int downloads = svc->requests(Endpoint::Archive);
    r = run({"--update", "--commit", commits[3].id});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(nameOf(commits[3]) + " is installed already."), std::string::npos) << r.out;
    EXPECT_EQ(svc->requests(Endpoint::Archive), downloads);
}

TEST_F(CommandLine, MisusedArgumentsShowTheUsageAndExitWithTwo) {
    const std::string usage = velmo::cli::usageText;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--check", "stray"}, "unexpected argument 'stray'"},
        {{"--check", "--update"}, "--check and --update can't be used together"},
        {{"--folder", "/x"}, "say --check or --update"},
        {{"--check", "--commit", "abcdef0"}, "--commit goes with --update"},
        {{"--update", "--folder"}, "option '--folder' needs a value"},
        {{"--check", "-\x1b[2J"}, "unknown option '-?[2J'"},
    };
    for (const auto& [args, why] : cases) {
        SCOPED_TRACE(args.front() + " " + args.back());
        Ran r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "velmo-ui-installer: " + why + "\n" + usage);
        EXPECT_EQ(svc->requests(Endpoint::Commits), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(configFile));
}

TEST_F(CommandLine, HelpAndVersionAsGnuProgramsDo) {
    Ran help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, std::string(velmo::cli::helpText) + velmo::cli::menuHelpText);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("  10   --check: an update"), std::string::npos);
    EXPECT_NE(help.out.find("  130  stopped with Ctrl+C"), std::string::npos);
    // --help wins over what follows it, as getopt programs do.
    EXPECT_EQ(run({"--help", "--bogus"}).status, 0);

    Ran v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("velmo-ui-installer (Velmo UI Installer) ") + velmo::version + "\n");
    EXPECT_EQ(v.err, "");
    EXPECT_EQ(svc->requests(Endpoint::Commits), 0);
}

// The menu entry of --add-to-menu (written in the portable test, where the folder's files are):
// --remove-from-menu takes away that entry and its icons, and nothing it did not write.
TEST_F(CommandLine, RemoveFromMenuTakesAwayOnlyWhatAddToMenuWrote) {
    const std::string share = tmp / "home/.local/share";
    const std::string entry = share + "/applications/io.gitlab.velmo.VelmoUIInstaller.desktop";
    const std::string icon = share + "/icons/hicolor/48x48/apps/io.gitlab.velmo.VelmoUIInstaller.png";
    const std::string svg = share + "/icons/hicolor/scalable/apps/io.gitlab.velmo.VelmoUIInstaller.svg";
    const std::string otherIcon = share + "/icons/hicolor/48x48/apps/org.example.Other.png";

    Ran nothing = run({"--remove-from-menu"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "This program was not in the menu.\n");

    writeFile(entry, "[Desktop Entry]\nName=Made by hand\nExec=velmo-ui-installer\n");
    writeFile(icon, "png");
    Ran foreign = run({"--remove-from-menu"});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.err, entry + " was not written by this program, so it is left as it is\n");
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(std::filesystem::exists(icon));

    writeFile(entry, "[Desktop Entry]\nExec=/opt/v/velmo-ui-installer\nX-VelmoUI-AddedToMenu=true\nName=Velmo UI Installer\n");
    writeFile(svg, "<svg/>");
    writeFile(otherIcon, "png");
    Ran ours = run({"--remove-from-menu"});
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.out, "Removed from the menu.\n");
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(std::filesystem::exists(icon));
    EXPECT_FALSE(std::filesystem::exists(svg));
    EXPECT_TRUE(std::filesystem::exists(otherIcon));
}

TEST_F(CommandLine, CtrlCDuringTheDownloadStopsItWithNothingChanged) {
    installedAt(commits[2]);
    // About fifteen seconds of body: the signal comes long before its end.
    writeFile(tmp / "fixture/Media/art.blp", noise(48 * 1024));
    svc->setArchiveFolder(tmp / "fixture");
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, false, 300, 1024});
    Untouched before{readTree(tmp / "game"), readFile(configFile)};

    Process p = start({"--update"});
    ASSERT_TRUE(eventually([&] {
        return svc->requests(Endpoint::Archive) >= 1 && readFile(tmp / "out.txt").find("Downloading") != std::string::npos;
    })) << readFile(tmp / "err.txt");
    std::this_thread::sleep_for(500ms);  // into the body
    p.signal(SIGINT);
    Ran r = finish(p);
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "Not installed: the download was stopped\n");
    EXPECT_EQ(r.out.find("Installed "), std::string::npos) << r.out;
    EXPECT_EQ(readTree(tmp / "game"), before.folder);
    EXPECT_EQ(readFile(configFile), before.config);
}

// On a terminal the download's line is rewritten in place with the amount,
// and ended before the result.
TEST_F(CommandLine, OnATerminalTheProgressLineIsRewrittenInPlace) {
    installedAt(commits[2]);
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, false, 150, 64});
    // Everything the child needs is made before the fork: the test has threads.
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env())
        if (!v.empty())
            envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string update = "--update";
    char* argv[] = {const_cast<char*>(binary.c_str()), update.data(), nullptr};
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0) << "no pseudo-terminal";
    if (pid == 0) {
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
        out.append(buf, n > 0 ? size_t(n) : 0);  // ends with EIO once the child has gone
    ::close(master);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;

    const std::string line = "\rDownloading " + nameOf(commits[0]) + "\xE2\x80\xA6";
    std::regex rewrites(line + " [0-9.]+( of [0-9.]+)? MB\x1b\\[K");
    auto n = std::distance(std::sregex_iterator(out.begin(), out.end(), rewrites), std::sregex_iterator());
    EXPECT_GE(n, 2) << "the amount was not rewritten in place:\n" << out;
    EXPECT_EQ(out.find("Downloaded "), std::string::npos) << "a terminal gets no step lines:\n" << out;
    EXPECT_NE(out.find("MB\x1b[K\r\nInstalled " + nameOf(commits[0]) + ". "), std::string::npos)
        << "the line is ended before the result:\n" << out;
    EXPECT_TRUE(holdsNewest(addons));
}

// A relative --folder is the shell's: taken from the working folder, and
// remembered as the full path it names.
TEST_F(CommandLine, ARelativeFolderIsTakenFromTheWorkingFolder) {
    Process p({"sh", "-c", "cd \"$1\" && exec \"$2\" --update --folder game/_retail_", "sh", tmp.path(), binary}, env(),
              tmp / "out.txt", tmp / "err.txt");
    Ran r = finish(p);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(holdsNewest(addons));
    EXPECT_EQ(remembered(), (Config{addons, commits[0].id, fileOf(commits[0])}));
}
