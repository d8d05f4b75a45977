// The program's command line, run as a child against the loopback service:
// what it prints where, its exit status, and what it leaves in the folder.
#include "config.h"
#include "eventually.h"
#include "help.h"
#include "messages_locale.h"
#include "noise.h"
#include "process.h"
#include "release.h"
#include "service.h"
#include "tempdir.h"
#include "tree.h"
#include "utf8.h"
#include "version.h"
#include "zipwriter.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::testing;
using namespace std::chrono_literals;
using testservice::Endpoint;
using testservice::Fault;

namespace {

const std::string binary = VELMO_LOOPBACK_BINARY;
// The program under test and the loopback service meet at this one port, built into both, so
// freshService has to bind exactly this number. A second copy of the tests on the same machine, or
// any process holding the port, makes the set-up fail instead of moving to another port.
constexpr int servicePort = VELMO_LOOPBACK_PORT;
const std::string appId = VELMO_APP_ID;

// What one command left behind. A status of -1 is outside the range an exit status can take, so a
// command that never ended or was killed can't pass for one that exited with an expected number.
// Runs through onTerminal put both streams in out and leave err empty, since a terminal doesn't
// tell them apart.
struct Ran {
    int status = -1;
    std::string out, err;
};

// A folder's lock held as a running install holds it: flock on the folder's
// own descriptor, for as long as this lives.
class FolderLock {
public:
    // O_DIRECTORY refuses anything but a folder. O_CLOEXEC keeps the descriptor out of commands
    // started later: a flock belongs to the open file description, so a child that inherited it
    // would share the lock instead of running into it.
    explicit FolderLock(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // LOCK_NB makes a lock held elsewhere a failure at once rather than a test that hangs.
        // Both a failed open and a failed flock end in held_ being false, with errno still telling
        // the caller which reason to print.
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~FolderLock() {
        // Closing the only descriptor of this open file description also gives up the flock, so no
        // separate unlock is needed. When the open failed there is nothing to close.
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would hold the same descriptor number and close it a second time, ending the lock
    // early or closing whatever had taken the number since.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// One Notify call as the test's notification service recorded it.
struct Notification {
    // The order is that of the tab-separated fields in a line of calls.txt; SessionBus::calls
    // fills the members by position, so the two have to change together. As an expected value in
    // the tests only summary and body are used.
    std::string app, icon, summary, body, desktopEntry;
};

// A session bus of the test's own: dbus-daemon with a configuration of a
// session bus that activates no services (a desktop's own notification
// daemon must not answer), and, when asked, the test's notification service
// on it, which records every call before it answers.
class SessionBus {
public:
    // Brings the bus up in steps, each waiting for a file that marks the step before as done: the
    // configuration, the daemon's socket, then the service's ready file. Failure is reported
    // through ok() and why(), because a constructor can't use the ASSERT macros; a test has to ask
    // before it relies on the bus.
    SessionBus(const std::string& dir, bool withService) : dir_(dir) {
        std::filesystem::create_directories(dir);
        // The listen path written here is the one address() hands to clients, so they must stay
        // equal. The file names no service folders, which is what leaves the daemon with nothing
        // to activate.
        writeFile(dir + "/bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:path=" + dir + "/bus</listen><auth>EXTERNAL</auth>"
                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // With --nofork the daemon stays in the very process that daemon_ holds; one that went to
        // the background would leave daemon_ with a parent that has already exited. The
        // configuration must be on disk before this line.
        daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + dir + "/bus.conf"},
                        std::map<std::string, std::string>{}, "", dir + "/daemon.err");
        // The socket appears once the daemon listens. Going on earlier would let the service or a
        // command fail to connect merely because it was faster than the daemon.
        ok_ = eventually([&] { return std::filesystem::exists(dir + "/bus"); }, 10s);
        // Without the service, ok_ speaks for the bus alone. That is the state the test of a
        // missing notification service needs: a bus that answers, with nobody on it to show
        // anything.
        if (!ok_ || !withService)
            return;
        // The tool is told where to record calls and which file to create when ready, and finds
        // this private bus only through the address in its environment.
        service_.emplace(std::vector<std::string>{VELMO_NOTIFY_TOOL, dir + "/calls.txt", dir + "/ready"},
                         std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address()}}, "",
                         dir + "/service.err");
        // ok_ is overwritten and now speaks for both programs. Waiting for the ready file matters
        // because a command started too soon would find a working bus without a notification
        // service and print its line about that on standard error.
        ok_ = eventually([&] { return std::filesystem::exists(dir + "/ready"); }, 10s);
    }
    // Whether the bus (and the service) came up; why not otherwise.
    bool ok() const { return ok_; }
    // Both programs' error files are joined, since ok_ alone doesn't tell which of the two didn't
    // come up.
    std::string why() const { return readFile(dir_ + "/daemon.err") + readFile(dir_ + "/service.err"); }
    std::string address() const { return "unix:path=" + dir_ + "/bus"; }

    // Reads the record afresh at each call, so a test sees what has been written up to now. The
    // file is never emptied here: tests that run several commands delete calls.txt between them,
    // or the earlier calls would be counted again.
    std::vector<Notification> calls() const {
        std::vector<Notification> out;
        if (!std::filesystem::exists(dir_ + "/calls.txt"))
            return out;  // none yet
        std::istringstream lines(readFile(dir_ + "/calls.txt"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            for (size_t at = 0;;) {
                // Splits at each tab and keeps empty fields: "a\t\tb" gives "a" (at 0, tab 1), ""
                // (at 2, tab 2) and "b" (at 3, no tab). With no tab left, tab is npos and tab - at
                // is a huge length, which substr cuts to the end of the line; that piece is the
                // last.
                size_t tab = line.find('\t', at);
                f.push_back(line.substr(at, tab - at));
                if (tab == std::string::npos)
                    break;
                at = tab + 1;
            }
            // A line with fewer than five fields is filled up with empty strings, so that f[0] to
            // f[4] exist below; more than five are cut off.
            f.resize(5);
            out.push_back({f[0], f[1], f[2], f[3], f[4]});
        }
        return out;
    }

private:
    std::string dir_;
    bool ok_ = false;
    // Members are destroyed in reverse order, so service_ goes before the daemon it is connected
    // to. Either stays empty when the constructor gave up before reaching it.
    std::optional<Process> daemon_, service_;
};

} // namespace

// The ground each test stands on: a temporary folder holding a game, settings and cache, a
// loopback service, and a private session bus. A test arranges the folder and the service, runs
// the real program through run, runUnattended, start with finish, or onTerminal, and then compares
// output, folder, settings and the service's request counts.
class CommandLine : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it during construction, and members
    // are initialised in the order they are declared. For the same reason it is destroyed last,
    // after the service and the bus that work inside it.
    TempDir tmp;
    // May be null: a test that needs the service gone for good resets it, so TearDown and
    // freshService look before they stop it.
    std::unique_ptr<testservice::Service> svc;
    // Indexes double as distances from the newest: commits[0] is the newest and commits[2] has two
    // newer ones, which is where the expected "2 changes since yours" comes from.
    std::vector<testservice::Commit> commits = testservice::Service::sampleCommits(5);  // newest first
    const std::string game = tmp / "game/_retail_";
    const std::string addons = tmp / "game/_retail_/Interface/AddOns";
    const std::string configFile = tmp / "config/VelmoUI Installer/config.json";
    // Every command runs with a desktop's session bus, so that a notification
    // never reaches the desktop of whoever runs the tests.
    std::optional<SessionBus> bus;

    // The fixture is written before freshService names it as the archive's folder, and the bus
    // comes up before any command can run. The fatal failure of a helper ends only that helper, so
    // it is wrapped in ASSERT_NO_FATAL_FAILURE to end the test too.
    void SetUp() override {
        writeFile(tmp / "fixture/VelmoUI.toc", "## Title: Velmo UI\n");
        writeFile(tmp / "fixture/Modules/core.lua", "-- core\n");
        ASSERT_NO_FATAL_FAILURE(freshService());
        // Other stands for another add-on beside this one; its content "other" is read back after
        // an install to see that the neighbours survived.
        buildTree(game, {"f:Wow.exe", "d:Interface/AddOns", "f:Interface/AddOns/Other/Other.toc=other"});
        bus.emplace(tmp / "session", true);
        ASSERT_TRUE(bus->ok()) << "no private session bus: " << bus->why();
    }
    // The service as a test starts with: the sample commits, the fixture's archive, no faults.
    void freshService() {
        // The port is fixed, so the former service must let go of it before the next one starts.
        // Stopping it only when the pointer is replaced would be too late, as the new service is
        // constructed first.
        if (svc)
            svc->stop();
        svc = std::make_unique<testservice::Service>(VELMO_LOOPBACK_CA);
        try {
            // An exception here becomes a test failure naming the port. FAIL returns from this
            // helper only, and commits and archive are then not set, so callers have to check for
            // the fatal failure.
            svc->start(servicePort);
        } catch (const std::exception& e) {
            FAIL() << "the loopback service needs port " << servicePort << " (fixed in the test build): " << e.what();
        }
        svc->setCommits(commits);
        svc->setArchiveFolder(tmp / "fixture");
    }
    void TearDown() override {
        if (svc)
            svc->stop();
    }

    // No display of any kind: the command line must not need one.
    std::map<std::string, std::string> env() {
        std::map<std::string, std::string> e = language;
        // insert leaves keys that exist already alone, so anything a test put in language would
        // win over these defaults. With no bus the address is empty, which onTerminal and
        // runAsNobody turn into a variable that isn't set at all.
        e.insert({{"HOME", tmp / "home"},
                {"XDG_CONFIG_HOME", tmp / "config"},
                {"XDG_CACHE_HOME", tmp / "cache"},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""},
                {"DBUS_SESSION_BUS_ADDRESS", bus ? bus->address() : ""}});
        return e;
    }
    // The language the commands speak: none set (English) unless a test sets one.
    std::map<std::string, std::string> language;
    // Both variables are needed: gettext ignores LANGUAGE while the locale is the plain C one, so
    // LC_ALL has to name a real locale before the language list counts. It replaces the whole map
    // and lasts until the end of the test.
    void speak(const std::string& lang) { language = {{"LANGUAGE", lang}, {"LC_ALL", messagesLocale}}; }
    // Returns without waiting, so that a test can watch the command or send it a signal. Each
    // start writes to the same two files; finish has to collect one command's output before the
    // next begins.
    Process start(std::vector<std::string> args) {
        args.insert(args.begin(), binary);
        return Process(std::move(args), env(), tmp / "out.txt", tmp / "err.txt");
    }
    // Waits for the end before reading the files, since output read earlier could be cut short. It
    // uses EXPECT because ASSERT can't be used in a function that returns a value; after a timeout
    // the caller still gets what was written, with status -1.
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
    // Unattended, as a timer runs it: no terminal on standard input.
    Ran runUnattended(const std::vector<std::string>& args) {
        // After -c the shell takes the next argument as $0 and the rest as "$@", so $0 is the
        // program and its arguments pass through unsplit. exec puts the program in the shell's
        // place, which makes the exit status its own; the redirection takes away whatever terminal
        // the tests were started from.
        std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" </dev/null", binary};
        argv.insert(argv.end(), args.begin(), args.end());
        Process p(std::move(argv), env(), tmp / "out.txt", tmp / "err.txt");
        return finish(p);
    }
    // A run on a pseudo-terminal cols columns wide (0: one that does not say
    // its width), as a player at a terminal runs it: all it wrote there, and its exit status.
    Ran onTerminal(std::vector<std::string> args, unsigned short cols = 0);

    // The name the program shows for a version: the day, a middle dot and 7 characters of the id.
    // A commit feedface1111... of 2025-09-01T10:00:00.000+01:00 gives "2025-09-01 · feedfac". None
    // of these characters is special in a regular expression, so tests put the name into patterns
    // unescaped.
    static std::string nameOf(const testservice::Commit& c) {
        return c.date.substr(0, 10) + " \xC2\xB7 " + c.id.substr(0, 7);
    }
    // The file name the settings remember for a version, for example
    // "VelmoUI-2025-09-01-feedfac.zip". Comparisons of the whole Config depend on this matching
    // the program's own naming.
    static std::string fileOf(const testservice::Commit& c) {
        return "VelmoUI-" + c.date.substr(0, 10) + "-" + c.id.substr(0, 7) + ".zip";
    }
    // An older install of the add-on, remembered as commit c, and kept there when asked.
    void installedAt(const testservice::Commit& c, bool kept = false) {
        // Only the .toc is written, with a title of its own, so holdsNewest is false until an
        // install has really replaced the folder.
        writeFile(addons + "/VelmoUI/VelmoUI.toc", "## Title: Velmo UI (old)\n");
        // The four members are folder, commit, file name and the commit it is kept at; an empty
        // last one means that --update may move on to the newest.
        remember({addons, c.id, fileOf(c), kept ? c.id : ""});
    }
    // Goes through the program's own encoder, as remembered goes through its decoder, so the tests
    // don't depend on how the settings file is laid out.
    void remember(const Config& cfg) { writeFile(configFile, encodeConfig(cfg)); }
    Config remembered() { return decodeConfig(readFile(configFile)); }
    // Compares both files with what SetUp wrote to the fixture. Checking the one in Modules as
    // well catches an install that brought only the top level. The service has one archive for
    // every commit, so this says that the archive was installed, not which version.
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

// A table of states and commands. Each row builds the game and the settings anew, runs one
// command, and then proves either a complete install or that nothing moved: files, settings and
// the count of downloads.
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
    // Only the amounts vary between runs and are matched loosely; the sentences are fixed, with
    // their full stops escaped. The same pattern serves each row that installs.
    const std::string installedLines = checking + "Downloading " + newest + "\xE2\x80\xA6\n" +
                                       "Downloaded [0-9.]+ of [0-9.]+ MB\nInstalling " + newest +
                                       "\xE2\x80\xA6\nInstalled " + newest +
                                       "\\. Restart the game, or type /reload if it's running\\.\n";
    const std::string nothingRemembered = "No game folder is remembered yet. Give one with --folder PATH.\n";
    const Case cases[] = {
        {"up to date, check", Setup::UpToDate, {"--check"}, 0,
         folderLine + "Installed version: " + newest + "\nLatest: " + newest + "\nUp to date\n", "", false},
        {"up to date, update", Setup::UpToDate, {"--update"}, 0,
         checking + "Up to date: " + newest + " is installed\\.\n", "", false},
        {"update available, check", Setup::TwoBehind, {"--check"}, 10,
         folderLine + "Installed version: " + older + "\nLatest: " + newest +
             "\nUpdate available \xC2\xB7 2 changes since yours\n",
         "", false},
        {"update available, update", Setup::TwoBehind, {"--update"}, 0, installedLines, "", true},
        {"version unknown, check", Setup::UnknownVersion, {"--check"}, 10,
         folderLine + "Installed version: Installed \\(version unknown\\)\nLatest: " + newest + "\nUpdate available\n", "",
         false},
        {"not installed, check", Setup::NotInstalled, {"--check"}, 10,
         folderLine + "Installed version: Not installed\nLatest: " + newest + "\nNot installed yet; --update installs it\n", "",
         false},
        {"not installed, update", Setup::NotInstalled, {"--update"}, 0, installedLines, "", true},
        {"nothing remembered, check", Setup::NothingRemembered, {"--check"}, 1, "", nothingRemembered, false},
        {"nothing remembered, update", Setup::NothingRemembered, {"--update"}, 1, "", nothingRemembered, false},
        {"nothing remembered, a game folder given", Setup::NothingRemembered, {"--update", "--folder", game}, 0,
         installedLines, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The game and the settings go, so that no row sees what the one before installed. The
        // service stays, and its counters keep growing, hence the count taken before each command.
        std::filesystem::remove_all(tmp / "game");
        std::filesystem::remove_all(tmp / "config");
        buildTree(game, {"f:Wow.exe", "d:Interface/AddOns", "f:Interface/AddOns/Other/Other.toc=other"});
        switch (c.setup) {
        case Setup::UpToDate: installedAt(commits[0]); break;
        case Setup::TwoBehind: installedAt(commits[2]); break;
        case Setup::UnknownVersion:
            installedAt(commits[2]);
            // Overwrites the settings that installedAt just wrote, dropping the commit but leaving
            // the add-on on disk. The settings are then the same as for NotInstalled; only the
            // VelmoUI folder makes the program say "version unknown" instead of "Not installed".
            remember({addons, "", ""});
            break;
        case Setup::NotInstalled: remember({addons, "", ""}); break;
        case Setup::NothingRemembered: break;
        }
        // Taken after the arrangement and right before the command, so that a difference found
        // later is the command's doing.
        Untouched before{readTree(tmp / "game"), readFile(configFile)};
        int downloads = svc->requests(Endpoint::Archive);

        Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        // regex_match has to cover the whole output, so an additional or missing line fails the
        // row as surely as a wrong one.
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << "stdout:\n" << r.out << "\nwanted:\n" << c.out;
        EXPECT_EQ(r.err, c.err);
        if (c.installs) {
            EXPECT_TRUE(holdsNewest(addons));
            EXPECT_EQ(readFile(addons + "/Other/Other.toc"), "other");
            // The fourth member is left out and so empty: installing the newest doesn't mark it as
            // kept.
            EXPECT_EQ(remembered(), (Config{addons, commits[0].id, fileOf(commits[0])}));
        } else {
            EXPECT_EQ(readTree(tmp / "game"), before.folder);
            EXPECT_EQ(readFile(configFile), before.config);
            EXPECT_EQ(svc->requests(Endpoint::Archive), downloads) << "nothing was to be downloaded";
        }
    }
}

// Each row breaks one thing and expects status 1, one sentence on standard error, and the older
// install, the settings and the folder as they were.
TEST_F(CommandLine, FailsWithOneSentenceAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // An empty function means that the service is left working; the call below tests for that
        // first, because calling an empty std::function throws.
        std::function<void(testservice::Service&)> arrange;
        std::string err;  // a regular expression for all of standard error
        int status = 1;
        bool folderLocked = false;  // another install holds the AddOns folder meanwhile
    };
    // The service's host as a regular expression; a connection nothing answered.
    const std::string host = "127\\.0\\.0\\.1:" + std::to_string(servicePort);
    const std::string unreachable =
        "can't reach " + host + ": nothing answered at its address; check that this computer is online, or try again later\n";
    // The three commit rows differ in kind: deadbeef00 is well formed but not in the list, c0ffee0
    // has the 7 characters needed but fits more than one sample commit, and c0ffee is one
    // character short.
    const Case cases[] = {
        {"service down, check", {"--check"}, [](testservice::Service& s) { s.stop(); }, unreachable},
        {"service down, update", {"--update"}, [](testservice::Service& s) { s.stop(); }, unreachable},
        {"service fails", {"--update"}, [](testservice::Service& s) { s.setBehaviour(Endpoint::Commits, {Fault::Status, 503}); },
         host + " answered 503 Service Unavailable\n"},
        {"archive fails", {"--update"}, [](testservice::Service& s) { s.setBehaviour(Endpoint::Archive, {Fault::Cut}); },
         "Couldn't install: the connection to " + host + " broke off, try again\n"},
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
         "Couldn't install: another install into this folder is running, try again when it's done\n", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed per row, as one before may have stopped the service or given it a fault. The
        // fresh one also starts counting at zero, which the comparison with 0 below relies on.
        ASSERT_NO_FATAL_FAILURE(freshService());
        installedAt(commits[2]);
        if (c.arrange)
            c.arrange(*svc);
        // Lives to the end of this round of the loop, so the lock covers the whole command and is
        // gone before the next row.
        std::optional<FolderLock> lock;
        if (c.folderLocked) {
            lock.emplace(addons);
            ASSERT_TRUE(lock->held()) << "could not lock " << addons << ": " << std::strerror(errno);
        }
        Untouched before{readTree(tmp / "game"), readFile(configFile)};

        Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << "stderr:\n" << r.err;
        // Nothing is downloaded for a refusal known before the download (none of these is a
        // failed download), and a busy folder is refused before any "Downloading".
        if (c.name != std::string("archive fails")) {
            EXPECT_EQ(svc->requests(Endpoint::Archive), 0) << "refused only after a download";
        }
        if (c.folderLocked) {
            EXPECT_EQ(r.out.find("Downloading"), std::string::npos) << "the refusal comes first:\n" << r.out;
        }
        // Looks for a line that begins with "Installed " but not "Installed version:". The first
        // would claim a finished install; the second is only the state that --check prints.
        EXPECT_FALSE(std::regex_search(r.out, std::regex("(^|\n)Installed (?!version:)"))) << r.out;
        EXPECT_EQ(readTree(tmp / "game"), before.folder);
        EXPECT_EQ(readFile(configFile), before.config);
    }
}

TEST_F(CommandLine, InstallsTheVersionACommitNames) {
    installedAt(commits[0]);
    // Nine characters of the id are given. The request to the service must then hold the full id,
    // which shows that the program looked the prefix up in the list and didn't pass it on as
    // typed.
    Ran r = run({"--update", "--commit", commits[3].id.substr(0, 9)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Installed " + nameOf(commits[3]) + ". "), std::string::npos) << r.out;
    EXPECT_TRUE(holdsNewest(addons));  // (the service serves one archive for every commit)
    EXPECT_EQ(svc->lastTarget(Endpoint::Archive).find(commits[0].id), std::string::npos);
    EXPECT_NE(svc->lastTarget(Endpoint::Archive).find(commits[3].id), std::string::npos);
    // The last member is set this time: a version other than the newest, chosen by its commit, is
    // remembered as kept.
    EXPECT_EQ(remembered(), (Config{addons, commits[3].id, fileOf(commits[3]), commits[3].id}));

    // Once there, the same version is not fetched again.
    int downloads = svc->requests(Endpoint::Archive);
    // The full id now names the version the folder has, so the command succeeds without another
    // download.
    r = run({"--update", "--commit", commits[3].id});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(nameOf(commits[3]) + " is installed already."), std::string::npos) << r.out;
    EXPECT_EQ(svc->requests(Endpoint::Archive), downloads);
}

// Each misuse must be settled from the arguments alone: status 2, nothing on standard output, no
// request to the service and no settings file. No install is remembered at the start, so a
// settings file at the end could only have come from one of these commands.
TEST_F(CommandLine, MisusedArgumentsShowTheUsageAndExitWithTwo) {
    const std::string usage = "Usage: velmo-ui-installer [--check | --update [--commit ID]] [--folder PATH]\n"
                              "Try 'velmo-ui-installer --help' for more information.\n";
    // The row with "\x1b" expects the escape character to come back as '?', so the message can
    // name the argument without sending its control sequence to the terminal.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--check", "stray"}, "unexpected argument 'stray'"},
        {{"--check", "--update"}, "--check and --update can't be used together"},
        {{"--folder", "/x"}, "--folder needs --check or --update"},
        {{"--commit", "abcdef0"}, "--commit goes with --update"},
        {{"--check", "--commit", "abcdef0"}, "--commit goes with --update"},
        {{"--update", "--folder"}, "option '--folder' needs a value"},
        {{"--check", "-\x1b[2J"}, "unknown option '-?[2J'"},
        {{"--check", "--archive", "velmo.zip"}, "--archive goes with --update"},
        {{"--archive=velmo.zip"}, "--archive goes with --update"},
        {{"--update", "--archive"}, "option '--archive' needs a value"},
        {{"--update", "--archive", "velmo.zip", "--commit", "abcdef0"}, "--archive and --commit can't be used together"},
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

// A player whose network lets only a browser through: the archive from the
// project's page installs with no service to ask, and is remembered.
TEST_F(CommandLine, AnArchiveFileInstallsWithTheServiceDown) {
    const std::string id = "0123456789abcdef0123456789abcdef01234567";
    // Builds the same add-on below a top folder of choice. The project's page packs everything
    // into a folder that ends in the commit's id, which is where the program learns the version;
    // with an empty top there is none to learn.
    auto zip = [](const std::string& top) {
        testzip::Entry toc, lua;
        toc.name = top + "VelmoUI/VelmoUI.toc";
        toc.data = "## Title: Velmo UI (file)\n";
        lua.name = top + "VelmoUI/Modules/core.lua";
        lua.data = "-- file\n";
        return testzip::build({toc, lua});
    };
    const std::string page = tmp / "home/Downloads/velmo-ui-main.zip", flat = tmp / "home/Downloads/flat.zip";
    writeFile(page, zip("velmo-ui-main-" + id + "/"));
    writeFile(flat, zip(""));
    // An archive with no entries: it opens as a zip file but holds no add-on, which leads to the
    // last refusal below.
    writeFile(tmp / "home/Downloads/other.zip", testzip::build({}));
    // Stopping alone would leave the fixture an object to stop again; resetting the pointer lets
    // TearDown see that there is none.
    svc->stop();
    svc.reset();

    Ran r = run({"--update", "--archive", page, "--folder", game});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Installed Velmo UI from velmo-ui-main.zip. Restart the game"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(addons + "/VelmoUI/VelmoUI.toc"), "## Title: Velmo UI (file)\n");
    // The id comes from the top folder's name. The remembered file name has no day in it, unlike
    // that of fileOf, because the folder's name gives only the commit.
    EXPECT_EQ(remembered(), (Config{addons, id, "VelmoUI-0123456.zip", ""}));
    // Building the archive again gives the same bytes, so this compares the file with its state
    // before the command without having kept a copy.
    EXPECT_EQ(readFile(page), zip("velmo-ui-main-" + id + "/"));  // the player's file as it was

    // The remembered folder; a version the archive does not name is unknown.
    r = run({"--update", "--archive", flat});
    // No --folder is given here: the first run remembered the one to use. Installing an archive
    // without a version also clears the id remembered before, which would otherwise name the wrong
    // one.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(remembered(), (Config{addons, "", "", ""}));

    r = run({"--update", "--archive", tmp / "home/Downloads/other.zip"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Couldn't install: " + tmp / "home/Downloads/other.zip" +
                         " doesn't hold the add-on: no VelmoUI folder with VelmoUI.toc in it\n");
    // Still the content of the archive before: the refused one was recognised before the installed
    // copy or the settings were touched.
    EXPECT_EQ(readFile(addons + "/VelmoUI/Modules/core.lua"), "-- file\n");
    EXPECT_EQ(remembered(), (Config{addons, "", "", ""}));
}

TEST_F(CommandLine, HelpAndVersionAsGnuProgramsDo) {
    // As printed, whichever way the program puts it together.
    const std::string helpText =
        "Usage: velmo-ui-installer [--check | --update [--commit ID]] [--folder PATH]\n"
        "Install and update the Velmo UI add-on. Without options, open the window.\n"
        "\n"
        "  --check         show the installed version, the newest, and how many changes\n"
        "                    are newer\n"
        "  --update        install the newest version, unless the folder has it or is\n"
        "                    kept at an older one\n"
        "  --commit ID     with --update: install this version of the change list (its\n"
        "                    commit id, or the first 7 or more characters); a version\n"
        "                    other than the newest is then kept\n"
        "  --notify        with --update: tell the desktop what was done, in a\n"
        "                    notification (the default when standard output is not a\n"
        "                    terminal)\n"
        "  --no-notify     with --update: show no notification\n"
        "  --folder PATH   use this game, Interface or AddOns folder instead of the\n"
        "                    remembered one; an update remembers it\n"
        "  --archive FILE  with --update: install the add-on from this .zip file,\n"
        "                    downloaded from the project's page, instead of downloading\n"
        "                    it (no network needed)\n"
        "  --help          show this help and exit\n"
        "  --version       show the version and exit\n"
        "\n"
        "Progress goes to standard output: on a terminal one line updated in place,\n"
        "otherwise one line per step. Results go to standard output, failures to\n"
        "standard error. Ctrl+C during the download stops it and changes nothing.\n"
        "\n"
        "A version installed other than the newest (from the window's list of changes or\n"
        "with --commit) is kept: --update leaves it and says so, and --check reports\n"
        "nothing to do. Installing the newest, in the window or with --commit, ends the\n"
        "keeping.\n"
        "\n"
        "Exit status:\n"
        "  0    done, already up to date, or kept at the installed version\n"
        "  1    failed; standard error says why\n"
        "  2    the command line was not understood\n"
        "  10   --check: an update (or a first install) is available\n"
        "  130  stopped with Ctrl+C; nothing was changed\n"
        "\n"
        "The menu, for a copy unpacked from the portable download:\n"
        "  --add-to-menu       add this copy to the desktop's menu (in ~/.local/share);\n"
        "                        after moving its folder, run it again\n"
        "  --remove-from-menu  take this copy out of the menu again\n";
    // Output goes to a file, so there is no terminal width to fit and the text can be compared
    // exactly. On a terminal the lines may be folded differently.
    Ran help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, helpText);
    EXPECT_EQ(help.err, "");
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

    // Taking away what was never there is a success with a sentence of its own, so the command can
    // be repeated.
    Ran nothing = run({"--remove-from-menu"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "This program was not in the menu.\n");

    // The same path, but without the X-VelmoUI-AddedToMenu line that marks the program's own
    // entries. The refusal has to cover the icon as well: with an entry that isn't the program's,
    // the icon may belong to it.
    writeFile(entry, "[Desktop Entry]\nName=Made by hand\nExec=velmo-ui-installer\n");
    writeFile(icon, "png");
    Ran foreign = run({"--remove-from-menu"});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.err, entry + " was not written by this program, so it is left as it is\n");
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(std::filesystem::exists(icon));

    // Now the entry carries the mark. The png written for the refused run is still there, so this
    // one run has to remove the entry and both icons and leave the other program's icon beside
    // them.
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

// In another language every line is the language's own: the check's state,
// an update's failure with its reason, the usage after a mistake.
TEST_F(CommandLine, SpeaksTheUsersLanguage) {
    // Holds for the three commands below, since each takes its environment from env().
    speak("de");
    // SetUp makes an empty AddOns folder and nothing is remembered, so the add-on is "not
    // installed" and the status is 10, the same as in English.
    Ran check = run({"--check", "--folder", game});
    EXPECT_EQ(check.status, 10) << check.err;
    EXPECT_EQ(check.out, "Ordner: " + addons + "\nInstallierte Version: Nicht installiert\nNeueste: " +
                             nameOf(commits[0]) + "\nNoch nicht installiert; --update installiert es\n");

    svc->setBehaviour(Endpoint::Archive, {Fault::Status, 500});
    Ran update = run({"--update", "--folder", game, "--no-notify"});
    EXPECT_EQ(update.status, 1);
    // Only the sentence around it is translated; the status line "500 Internal Server Error" stays
    // as the protocol words it.
    EXPECT_EQ(update.err, "Installation fehlgeschlagen: " + svc->host() + " antwortete mit 500 Internal Server Error\n");

    Ran misused = run({"--folder", game});
    EXPECT_EQ(misused.status, 2);
    EXPECT_EQ(misused.err, "velmo-ui-installer: --folder ist nur zusammen mit --check oder --update möglich\n"
                           "Aufruf: velmo-ui-installer [--check | --update [--commit ID]] [--folder PFAD]\n"
                           "\xE2\x80\x9Evelmo-ui-installer --help\xE2\x80\x9C liefert weitere Informationen.\n");
}

// --help is fitted to the terminal: on a narrow one in Chinese, whose
// characters take two columns each, no line is wider than the terminal less
// one column, the descriptions stay beside their options, and nothing is lost.
TEST_F(CommandLine, HelpIsFittedToANarrowTerminalCountingChineseDouble) {
    speak("zh_CN");
    const unsigned short cols = 42;
    Ran narrow = onTerminal({"--help"}, cols);
    EXPECT_EQ(narrow.status, 0);
    Ran wide = run({"--help"});
    // The text of a help without its line ends and spaces: what folding may change.
    auto words = [](const std::string& help) {
        // Folding adds line ends and indentation and may drop spaces, and the terminal turns "\n"
        // into "\r\n". With these characters gone, the narrow and the wide text must be equal, or
        // folding lost or changed something.
        std::string out = help;
        std::erase_if(out, [](char c) { return c == ' ' || c == '\n' || c == '\r'; });
        return out;
    };
    EXPECT_EQ(words(narrow.out), words(wide.out)) << "the narrow help lost or changed text";
    size_t lines = 0, beside = 0;
    std::istringstream in(narrow.out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();  // the terminal's line end
        ++lines;
        // utf8::columns counts the places on the screen, not bytes: a Chinese character is three
        // bytes in UTF-8 but two columns wide. At 42 columns a line may take 41, and one that
        // filled the last column could make the terminal wrap.
        EXPECT_LE(utf8::columns(line), cols - 1u) << "\"" << line << "\" is too wide";
        if (line.starts_with("  --update ") && line.find("\xE5\xAE\x89\xE8\xA3\x85") != std::string::npos)
            ++beside;  // "--update" and its description's first word, 安装
    }
    EXPECT_EQ(beside, 1u) << narrow.out;
    // More lines than the unfolded help has. Without this, a help that took no notice of the width
    // could pass the comparison of the words.
    EXPECT_GT(lines, size_t(std::count(wide.out.begin(), wide.out.end(), '\n'))) << "not folded:\n" << narrow.out;
    std::istringstream whole(wide.out);
    for (std::string line; std::getline(whole, line);)
        EXPECT_LE(utf8::columns(line), 79u) << "\"" << line << "\" is too wide";
    EXPECT_NE(wide.out.find("\xE7\x94\xA8\xE6\xB3\x95"), std::string::npos) << "not in Chinese:\n" << wide.out;  // 用法
}

TEST_F(CommandLine, CtrlCDuringTheDownloadStopsItWithNothingChanged) {
    installedAt(commits[2]);
    // About fifteen seconds of body: the signal comes long before its end.
    writeFile(tmp / "fixture/Media/art.blp", noise(48 * 1024));
    svc->setArchiveFolder(tmp / "fixture");
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, false, 300, 1024});
    // Taken before the start, as the part already downloaded lies in the AddOns folder while the
    // command runs. Finding the same tree afterwards shows that this part was removed as well.
    Untouched before{readTree(tmp / "game"), readFile(configFile)};

    Process p = start({"--update"});
    // Into the body: two of its pieces in the archive's file in the AddOns folder.
    ASSERT_TRUE(eventually([&] { return bytesHeldIn(p.pid(), addons) >= 2 * 1024; }))
        << "no part of the archive arrived:\n" << readFile(tmp / "out.txt") << readFile(tmp / "err.txt");
    ASSERT_NE(readFile(tmp / "out.txt").find("Downloading"), std::string::npos);
    p.signal(SIGINT);
    Ran r = finish(p);
    // By the shell's custom, 128 plus the number of SIGINT, which is 2. It is tested as an
    // ordinary exit, so the program must catch the signal, clean up and leave by itself.
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "Couldn't install: the download was stopped\n");
    EXPECT_EQ(r.out.find("Installed "), std::string::npos) << r.out;
    EXPECT_EQ(readTree(tmp / "game"), before.folder);
    EXPECT_EQ(readFile(configFile), before.config);
}

// Runs the program as the child of a pseudo-terminal and reads the other end until it closes. It
// returns only when the child has been waited for, so the caller may look at the folder at once.
Ran CommandLine::onTerminal(std::vector<std::string> args, unsigned short cols) {
    Ran r;
    // Everything the child needs is made before the fork: the test has threads.
    std::vector<std::string> envStrings;
    // An empty value means "not set" here: the variable is left out, so that a program looking for
    // DISPLAY finds none rather than an empty one.
    for (const auto& [k, v] : env())
        if (!v.empty())
            envStrings.push_back(k + "=" + v);
    // These pointers lead into envStrings, which must not grow or be changed from here on. The
    // same holds for argv and args below, where the program is inserted before the first pointer
    // is taken.
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    // execve has no count to go by: it reads both arrays up to a null pointer.
    envp.push_back(nullptr);
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = cols;
    int master = -1;
    // The child gets the terminal as its standard input, output and error, already of the size
    // given. With cols 0 the terminal exists but doesn't say how wide it is.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return r;
    }
    // Between fork and exec a process forked from one with threads may only make calls that don't
    // need a lock another thread might have held, so nothing is allocated here. _exit leaves
    // without running the test program's own cleanup; 127 shows that the program couldn't be
    // started.
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // All it writes, until the terminal reads EIO (the child has gone) or a minute has passed.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool ended = false;
    for (char buf[4096]; std::chrono::steady_clock::now() < deadline;) {
        pollfd pfd{master, POLLIN, 0};
        // The 100 ms limit brings the loop back to its deadline even when the child writes
        // nothing. An interrupted poll also just goes round again.
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            r.out.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR) {
            // Linux reports EIO on this end once the last holder of the other has closed it, so an
            // error is the normal end of the output. Only an interrupted read is tried again.
            ended = true;
            break;
        }
    }
    ::close(master);
    int st = 0;
    // The output may end a moment before the process can be waited for, hence the further wait of
    // up to ten seconds. st is filled by the call that collects the child.
    if (ended)
        ended = eventually([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, 10s);
    // Reached after the minute has passed or when the child closed the terminal but didn't exit.
    // It is killed and then waited for without a time limit, which leaves neither a running
    // command nor a zombie for the tests that follow.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        ADD_FAILURE() << "the command on the terminal did not end within a minute; it wrote:\n" << r.out;
    }
    // A child ended by a signal has no exit status, and -1 keeps it apart from each real one.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// On a terminal the download's line is rewritten in place with the amount,
// and ended before the result.
TEST_F(CommandLine, OnATerminalTheProgressLineIsRewrittenInPlace) {
    installedAt(commits[2]);
    // Small pieces with a pause between them stretch the download, so that the program has
    // occasion to rewrite the amount more than once; a body that came all at once might show it a
    // single time.
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, false, 150, 64});
    Ran r = onTerminal({"--update"});
    const std::string& out = r.out;
    EXPECT_EQ(r.status, 0) << out;

    const std::string line = "\rDownloading " + nameOf(commits[0]) + "\xE2\x80\xA6";
    // Each rewrite starts with a carriage return and ends with the sequence that erases the rest
    // of the row, without which the tail of a longer text would stay visible. The total is
    // optional in the pattern.
    std::regex rewrites(line + " [0-9.]+( of [0-9.]+)? MB\x1b\\[K");
    auto n = std::distance(std::sregex_iterator(out.begin(), out.end(), rewrites), std::sregex_iterator());
    EXPECT_GE(n, 2) << "the amount was not rewritten in place:\n" << out;
    EXPECT_EQ(out.find("Downloaded "), std::string::npos) << "a terminal gets no step lines:\n" << out;
    // Once the archive is in, the line says what is being done, ended before the result.
    EXPECT_NE(out.find("MB\x1b[K\rInstalling " + nameOf(commits[0]) + "\xE2\x80\xA6\x1b[K\r\nInstalled " +
                       nameOf(commits[0]) + ". "),
              std::string::npos)
        << "the line is ended before the result:\n" << out;
    EXPECT_TRUE(holdsNewest(addons));
}

// On a narrow terminal each rewrite fits in one row short of its width, so
// that the terminal never wraps it: the step is cut, the amount stays.
TEST_F(CommandLine, OnANarrowTerminalTheProgressLineFitsItsWidth) {
    installedAt(commits[2]);
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, false, 150, 64});
    for (unsigned short cols : {30, 12}) {
        SCOPED_TRACE(std::to_string(cols) + " columns");
        // The install of the round before is taken away and the older one put back, or the second
        // width would find the add-on up to date and show no progress.
        std::filesystem::remove_all(addons + "/VelmoUI");
        installedAt(commits[2]);
        Ran r = onTerminal({"--update"}, cols);
        EXPECT_EQ(r.status, 0) << r.out;
        // Takes the text between a carriage return and the erasing sequence. Line ends are
        // excluded, so a match can't run from one row into the next.
        std::regex rewrite("\r([^\r\n]*)\x1b\\[K");
        int amounts = 0;
        for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), rewrite); m != std::sregex_iterator(); ++m) {
            const std::string shown = (*m)[1];
            EXPECT_LE(utf8::columns(shown), cols - 1u) << "\"" << shown << "\" wraps";
            if (std::regex_search(shown, std::regex(" MB$")))
                ++amounts;
        }
        // At 30 columns the step alone is too long: "Downloading " is 12, the version's name 20
        // and the ellipsis 1, together 33 against 29 allowed, so it has to be cut for the amount
        // to show. At 12 columns only the width is required.
        if (cols == 30) {
            EXPECT_GE(amounts, 2) << "the amount did not stay in view:\n" << r.out;
        }
        EXPECT_TRUE(holdsNewest(addons));
    }
}

// The remembered folder is known by what it is, not by how it was spelt: an
// update through a symbolic link, then a check or update of the real folder
// (or the other way round) finds the add-on up to date; a copy of the folder
// is another folder.
TEST_F(CommandLine, AFolderReachedThroughALinkIsTheRememberedOne) {
    const std::string link = tmp / "link";
    ASSERT_EQ(::symlink(game.c_str(), link.c_str()), 0) << std::strerror(errno);
    const std::string upToDate = "Up to date: " + nameOf(commits[0]) + " is installed.\n";
    struct Case {
        const char* name;
        std::string installedThrough, askedThrough;
    };
    const Case cases[] = {
        {"installed through the link, the real folder asked", link, game},
        {"installed in the real folder, the link asked", game, link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The add-on and the settings both go, so the second round really installs again, through
        // the other spelling of the folder.
        std::filesystem::remove_all(addons + "/VelmoUI");
        std::filesystem::remove_all(tmp / "config");
        Ran r = run({"--update", "--folder", c.installedThrough});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(holdsNewest(addons));
        const int downloads = svc->requests(Endpoint::Archive);
        r = run({"--check", "--folder", c.askedThrough});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\nUp to date\n"), std::string::npos) << r.out;
        r = run({"--update", "--folder", c.askedThrough});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(upToDate), std::string::npos) << r.out;
        // A folder not recognised would count as one of unknown version and be installed again,
        // which the download count shows even if the output looked right.
        EXPECT_EQ(svc->requests(Endpoint::Archive), downloads) << "the add-on was installed again";
    }
    // The same files at another place. The remembered commit belongs to the first folder only, so
    // the copy is installed with its version unknown, and --check reports an update with status
    // 10.
    std::filesystem::copy(tmp / "game", tmp / "copy", std::filesystem::copy_options::recursive);
    Ran r = run({"--check", "--folder", tmp / "copy/_retail_"});
    EXPECT_EQ(r.status, 10) << r.out;
    EXPECT_NE(r.out.find("Installed version: Installed (version unknown)\n"), std::string::npos) << r.out;
}

// A relative --folder is the shell's: taken from the working folder, and
// remembered as the full path it names.
TEST_F(CommandLine, ARelativeFolderIsTakenFromTheWorkingFolder) {
    // "sh" after the script fills $0, so $1 is the folder to enter and $2 the program. The change
    // of folder happens in the shell, not in the test, whose other paths and threads would be
    // affected by it.
    Process p({"sh", "-c", "cd \"$1\" && exec \"$2\" --update --folder game/_retail_", "sh", tmp.path(), binary}, env(),
              tmp / "out.txt", tmp / "err.txt");
    Ran r = finish(p);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(holdsNewest(addons));
    // The settings hold the full path down to AddOns, although only game/_retail_ was typed; a
    // relative path would name something else from the next working folder.
    EXPECT_EQ(remembered(), (Config{addons, commits[0].id, fileOf(commits[0])}));
}

// ---- The AddOns folder as players have it: links, files in the way, other
// owners, read-only mounts, old copies that can't be removed, a game gone.

#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

constexpr uid_t nobody = 65534;

// A FIFO or a socket at p, as other programs leave them.
void makeFifo(const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << std::strerror(errno); }
// bind creates the socket's entry in the folder, and it stays after the descriptor is closed, as
// one does after the program that made it has gone.
void makeSocket(const std::string& p) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // sun_path is a small fixed array. "Less than" leaves room for the terminating zero, which the
    // size + 1 copied below includes.
    ASSERT_LT(p.size(), sizeof a.sun_path) << p;
    std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    ::close(fd);
}
// Gives the tree below p (links not followed) to uid.
void giveTo(const std::string& p, uid_t uid) {
    ASSERT_EQ(::lchown(p.c_str(), uid, uid), 0) << p << ": " << std::strerror(errno);
    for (const auto& [rel, content] : readTree(p))
        ASSERT_EQ(::lchown((p + "/" + rel).c_str(), uid, uid), 0) << rel;
}

// Where the build sits below a folder only its owner may enter (/root, on a
// fresh machine), the user nobody could neither start the program nor read
// the loopback service's certificate: copies of both, in the run's folder.
class ReachableForNobody {
public:
    // Keeps the paths it was given unless a folder above the certificate is closed to others; then
    // it copies both files into the run's folder. Callers use program() and ca() and needn't know
    // which happened.
    ReachableForNobody(const std::string& runFolder, const std::string& program, const std::string& ca)
        : program_(program), ca_(ca) {
        namespace fs = std::filesystem;
        bool closed = false;
        // Walks from the certificate's folder up to the root and looks for one without the "others
        // may enter" bit; a single one is enough to cut off what lies below. A folder that can't
        // be examined doesn't count as closed.
        for (fs::path p = fs::path(ca).parent_path(); p != p.root_path(); p = p.parent_path()) {
            struct stat st {};
            closed = closed || (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0);
        }
        if (!closed)
            return;
        // In numbers 0744 for the certificate and 0755 for the program: others must read the one
        // and also execute the other.
        const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
        const fs::perms runnable = readable | fs::perms::group_exec | fs::perms::others_exec;
        program_ = runFolder + "/program-for-nobody";
        fs::copy_file(program, program_, fs::copy_options::overwrite_existing);
        fs::permissions(program_, runnable);
        ca_ = runFolder + "/ca-for-nobody.pem";
        fs::copy_file(ca, ca_, fs::copy_options::overwrite_existing);
        fs::permissions(ca_, readable);
    }
    const std::string& program() const { return program_; }
    const std::string& ca() const { return ca_; }  // named to the program in VELMO_TEST_SERVICE_CA

private:
    std::string program_, ca_;
};

} // namespace

class FolderCases : public CommandLine {
protected:
    std::vector<std::string> mounts;  // unmounted after each case

    // The mounts have to go first: the temporary folder is removed only after this, and what lies
    // on a mounted, read-only file system can't be deleted.
    void TearDown() override {
        unmountAll();
        CommandLine::TearDown();
    }
    void unmountAll() {
        // Last mounted, first unmounted, so that one lying on another doesn't stand in the way.
        // MNT_DETACH takes the mount out of the tree even if a process still uses it.
        for (auto m = mounts.rbegin(); m != mounts.rend(); ++m)
            ::umount2(m->c_str(), MNT_DETACH);
        mounts.clear();
    }
    // The AddOns folder as it stands, on a tmpfs of its own that is then made read-only.
    void readOnlyAddOns() {
        // A mount hides what the folder held, so its content is set aside first and put back on
        // the new file system. That must happen before the second mount call makes it read-only.
        std::string copy = tmp / "copy";
        std::filesystem::copy(addons, copy, std::filesystem::copy_options::recursive);
        if (::mount("tmpfs", addons.c_str(), "tmpfs", 0, "size=4m") != 0)
            FAIL() << "cannot mount a tmpfs (" << std::strerror(errno) << "); this case needs root with CAP_SYS_ADMIN";
        // Recorded as soon as the mount exists, so that a failure in the steps after it still
        // leaves the mount to be cleaned up.
        mounts.push_back(addons);
        std::filesystem::copy(copy, addons, std::filesystem::copy_options::recursive);
        std::filesystem::remove_all(copy);
        ASSERT_EQ(::mount(nullptr, addons.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=4m"), 0)
            << std::strerror(errno);
    }
    // The run's files readable, and the settings writable, by nobody; the rest stays root's.
    void openToNobody() {
        // Opens each level from the run's folder down to Interface, since one closed level is
        // enough to keep nobody out. AddOns itself keeps its owner; a case that wants it otherwise
        // changes that afterwards.
        for (const std::string& d : {tmp.path(), tmp / "game", game, game + "/Interface"})
            ASSERT_EQ(::chmod(d.c_str(), 0755), 0) << d;
        giveTo(tmp / "config", nobody);
    }
    // The command run as the user nobody, for real: groups, group and user dropped before it starts.
    Ran runAsNobody(const std::vector<std::string>& args) {
        // The test's session bus is root's: nobody could not reach it, and no notification is checked here.
        std::vector<std::string> argvStrings{binary, "--no-notify"};
        argvStrings.insert(argvStrings.end(), args.begin(), args.end());
        const ReachableForNobody reachable(tmp.path(), binary, VELMO_LOOPBACK_CA);
        // Argument 0 is also the path that execve starts, so the reachable copy goes in here,
        // before pointers to these strings are taken.
        argvStrings[0] = reachable.program();
        std::vector<std::string> envStrings{"VELMO_TEST_SERVICE_CA=" + reachable.ca()};
        for (const auto& [k, v] : env())
            if (!v.empty())
                envStrings.push_back(k + "=" + v);
        std::vector<char*> argv, envp;
        for (std::string& a : argvStrings)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = tmp / "out.txt", err = tmp / "err.txt";
        pid_t pid = ::fork();
        if (pid == 0) {
            // The output files are opened while the child is still root, as nobody may not create
            // files in the run's folder. The open descriptors keep working after the change of
            // user.
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
                ::_exit(125);
            // The order can't be changed: once the user is no longer root, the process may not
            // alter its groups. The last test makes sure that root was really given up, without
            // which each refusal for lack of permission would be tested in vain.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0 || ::geteuid() == 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        Ran r;
        int st = 0;
        bool ended = eventually([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, 60s);
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &st, 0);
        }
        EXPECT_TRUE(ended) << "the command did not end";
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        // 126 and 127 are the child's own marks for a step before the program ran. Checked apart,
        // they keep a faulty set-up from being read as the program's answer.
        EXPECT_NE(r.status, 126) << "could not drop privileges to nobody";
        EXPECT_NE(r.status, 127) << "nobody could not start " << argvStrings[0];
        r.out = readFile(out);
        r.err = readFile(err);
        return r;
    }
};

// Each row spoils the folder in one way over an older install. Either the program finds its way
// and the newest is in place, or it refuses with one sentence, without a download or any change.
// The rows with mounts or another user need root.
TEST_F(FolderCases, EachRefusalComesBeforeTheDownloadInOneSentence) {
    const std::string live = addons + "/VelmoUI";
    const std::string quoted = "'" + addons + "'";
    const std::string notAFolder = live + " isn't a folder; move it out of the way and try again\n";
    const std::string unmounted = "/media/velmo-test-unmounted/WoW/_retail_/Interface/AddOns";
    const std::string giveFolder = " Give the game folder with --folder PATH.\n";
    const std::string checking = "Checking for updates\xE2\x80\xA6\n";
    struct Case {
        const char* name;
        std::function<void()> arrange;  // over an older copy installed and remembered
        std::vector<std::string> args;
        bool asNobody;
        int status;
        std::string out, err;  // regular expressions for all of each
        bool installs;  // the newest then in place and remembered; otherwise nothing downloaded, nothing changed
    };
    const std::string installed = checking + "Downloading [^\n]+\nDownloaded [0-9.]+ of [0-9.]+ MB\nInstalling [^\n]+\nInstalled [^\n]+\n";
    const Case cases[] = {
        {"VelmoUI a link that leads nowhere: replaced",
         [&] { std::filesystem::remove_all(live); std::filesystem::create_symlink(tmp / "gone", live); },
         {"--update"}, false, 0, installed, "", true},
        {"VelmoUI a link to a real folder: the link replaced, its folder untouched",
         [&] {
             writeFile(tmp / "elsewhere/VelmoUI.toc", "kept");
             std::filesystem::remove_all(live);
             std::filesystem::create_symlink(tmp / "elsewhere", live);
         },
         {"--update"}, false, 0, installed, "", true},
        {"VelmoUI a file, update", [&] { std::filesystem::remove_all(live); writeFile(live, "mine"); },
         {"--update"}, false, 1, "", notAFolder, false},
        {"VelmoUI a file, check", [&] { std::filesystem::remove_all(live); writeFile(live, "mine"); },
         {"--check"}, false, 1, "", notAFolder, false},
        {"VelmoUI a FIFO", [&] { std::filesystem::remove_all(live); makeFifo(live); },
         {"--update"}, false, 1, "", notAFolder, false},
        {"VelmoUI a socket", [&] { std::filesystem::remove_all(live); makeSocket(live); },
         {"--update"}, false, 1, "", notAFolder, false},
        {"AddOns on a read-only file system", [&] { readOnlyAddOns(); },
         {"--update"}, false, 1, checking, "Couldn't install: " + addons + " is on a read-only file system\n", false},
        {"AddOns of another owner",
         [&] { openToNobody(); },
         {"--update"}, true, 1, checking,
         "Couldn't install: " + addons + " belongs to root; give it back with `sudo chown -R \\$USER " + quoted + "`\n",
         false},
        {"AddOns of our own without its write bit",
         [&] {
             openToNobody();
             // Nobody owns the folder here and only the write bit is missing, so the advice is
             // chmod; in the row before, the owner is root and the advice is chown.
             giveTo(addons, nobody);
             ASSERT_EQ(::chmod(addons.c_str(), 0555), 0);
         },
         {"--update"}, true, 1, checking,
         "Couldn't install: " + addons + " isn't writable; allow it with `chmod u\\+w " + quoted + "`\n", false},
        {"an old copy of our own, read-only: removed all the same",
         [&] {
             openToNobody();
             writeFile(live + "/Modules/old.lua", "old");
             giveTo(addons, nobody);
             // Removing a file needs write permission on the folder that holds it, not on the
             // file. With 0555 on both levels the program, as their owner, has to give itself the
             // write bit before it can clear the old copy.
             for (const std::string& d : {live + "/Modules", live})
                 ASSERT_EQ(::chmod(d.c_str(), 0555), 0);
         },
         {"--update"}, true, 0, installed, "", true},
        {"an old copy left by sudo: named, and the install stands",
         [&] {
             openToNobody();
             giveTo(addons, nobody);
             // The order matters: the whole of AddOns goes to nobody, then the add-on alone back
             // to root. Nobody can move the old copy aside within its own folder but not delete
             // what is in it, so the copy stays behind under a .velmoui-old name.
             giveTo(live, 0);
         },
         {"--update"}, true, 0, installed,
         "Couldn't remove the old copy " + addons + "/\\.velmoui-old-[0-9]+ \\(permission denied\\); remove it yourself\\.\n",
         true},
        {"AddOns a link to a drive not mounted",
         [&] { std::filesystem::remove_all(addons); std::filesystem::create_symlink(unmounted, addons); },
         {"--update"}, false, 1, "",
         addons + " points to " + unmounted + ", which isn't there \\(a drive not mounted\\?\\)" + giveFolder, false},
        {"the game folder gone, update", [&] { std::filesystem::remove_all(tmp / "game"); },
         {"--update"}, false, 1, "",
         addons + " isn't there any more \\(a drive not mounted, or the game moved\\?\\)\\." + giveFolder, false},
        {"the game folder gone, check", [&] { std::filesystem::remove_all(tmp / "game"); },
         {"--check"}, false, 1, "",
         addons + " isn't there any more \\(a drive not mounted, or the game moved\\?\\)\\." + giveFolder, false},
        {"the game there without Interface: its last levels made",
         [&] { std::filesystem::remove_all(game + "/Interface"); },
         {"--update"}, false, 0, installed, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Before the folders are removed, since the row before may have left AddOns on a read-only
        // mount.
        unmountAll();
        std::filesystem::remove_all(tmp / "game");
        std::filesystem::remove_all(tmp / "config");
        std::filesystem::remove_all(tmp / "elsewhere");
        buildTree(game, {"f:Wow.exe", "d:Interface/AddOns", "f:Interface/AddOns/Other/Other.toc=other"});
        installedAt(commits[2]);
        if (c.asNobody) {
            ASSERT_EQ(::geteuid(), 0u) << "this case runs the command as the user nobody, dropping to it: it needs root";
        }
        c.arrange();
        // An ASSERT inside arrange leaves only the lambda or helper it stands in. Without this
        // check the command would run against a half-arranged folder and report misleading
        // failures.
        if (::testing::Test::HasFatalFailure())
            return;
        Untouched before{readTree(tmp / "game"), readFile(configFile)};
        int downloads = svc->requests(Endpoint::Archive);

        Ran r = c.asNobody ? runAsNobody(c.args) : run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << "stdout:\n" << r.out;
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << "stderr:\n" << r.err;
        if (c.installs) {
            EXPECT_TRUE(holdsNewest(addons));
            struct stat st;
            // lstat looks at the entry itself: a link to a folder would satisfy stat, but here the
            // link must have been replaced by a real folder.
            EXPECT_TRUE(::lstat((addons + "/VelmoUI").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << "not a folder now";
            // In the row where Interface was removed, the other add-on went with it, so its
            // survival is asked only where it was there before the command.
            if (before.folder.count("_retail_/Interface/AddOns/Other/Other.toc")) {
                EXPECT_EQ(readFile(addons + "/Other/Other.toc"), "other");
            }
            EXPECT_EQ(remembered(), (Config{addons, commits[0].id, fileOf(commits[0])}));
            // Nothing temporary may remain, with one exception: a row that installs and still
            // expects a message is the one whose old copy can't be removed, and exactly that copy
            // is left.
            EXPECT_EQ(countWithPrefix(addons, ".velmoui-"), c.err.empty() ? 0 : 1);
            if (std::filesystem::exists(tmp / "elsewhere")) {
                EXPECT_EQ(readTree(tmp / "elsewhere"), (Tree{{"VelmoUI.toc", "kept"}})) << "the link's folder changed";
            }
        } else {
            EXPECT_EQ(svc->requests(Endpoint::Archive), downloads) << "downloaded although refused";
            EXPECT_EQ(readTree(tmp / "game"), before.folder);
            EXPECT_EQ(readFile(configFile), before.config);
        }
    }
}

// A version other than the newest, once installed, is kept: --update leaves
// it and --check finds nothing to do, until the newest is installed.
TEST_F(CommandLine, AChosenVersionIsKeptUntilTheNewestIsInstalled) {
    struct Case {
        const char* name;
        int installed;  // the commit installed before, kept or not
        bool kept;
        bool newerAppears;  // the service has a newer newest than when it was kept
        std::vector<std::string> args;
        int status;
        std::string out;  // a regular expression for all of standard output
        bool downloads;
        int installedAfter;  // the commit remembered after, of the list before any newer one
        bool keptAfter;
    };
    auto id = [&](int i) { return commits[size_t(i)].id; };
    auto kept = [&](int at, const testservice::Commit& newest) {
        return "Kept at " + nameOf(commits[size_t(at)]) + "; the newest is " + nameOf(newest) +
               "\\. To update, press Update in the window, or run velmo-ui-installer --update --commit " +
               newest.id.substr(0, 7) + "\n";
    };
    const std::string checking = "Checking for updates\xE2\x80\xA6\n";
    const std::string installs = checking + "Downloading [^\n]+\nDownloaded [0-9.]+ of [0-9.]+ MB\nInstalling [^\n]+\nInstalled [^\n]+\n";
    const std::string folderLine = "Folder: " + addons + "\n";
    // An id of full length, 8 characters and 32 more, that isn't among the sample commits. It is
    // put in front of a copy of the list, so the indexes into commits mean the same in each row.
    testservice::Commit newer{"feedface" + std::string(32, '1'), "Newer", "2025-09-01T10:00:00.000+01:00"};
    const Case cases[] = {
        {"the newest installed, an older one chosen", 0, false, false, {"--update", "--commit", id(3)}, 0, installs,
         true, 3, true},
        {"kept, --update installs nothing", 3, true, false, {"--update"}, 0, checking + kept(3, commits[0]), false, 3,
         true},
        {"kept, --check has nothing to do", 3, true, false, {"--check"}, 0,
         folderLine + "Installed version: " + nameOf(commits[3]) + "\nLatest: " + nameOf(commits[0]) + "\n" +
             kept(3, commits[0]),
         false, 3, true},
        {"kept, a newer newest appears, --check", 3, true, true, {"--check"}, 0,
         folderLine + "Installed version: " + nameOf(commits[3]) + "\nLatest: " + nameOf(newer) + "\n" + kept(3, newer),
         false, 3, true},
        {"kept, a newer newest appears, --update", 3, true, true, {"--update"}, 0, checking + kept(3, newer), false,
         3, true},
        {"kept, another older one chosen", 3, true, false, {"--update", "--commit", id(2)}, 0, installs, true, 2,
         true},
        {"kept, the newest named ends it", 3, true, false, {"--update", "--commit", id(0)}, 0, installs, true, 0,
         false},
        {"an older one installed before, now named: kept from now on", 3, false, false, {"--update", "--commit", id(3)},
         0, checking + nameOf(commits[3]) + " is installed already\\.\n" + kept(3, commits[0]), false, 3, true},
        {"not kept, --update installs the newest", 3, false, false, {"--update"}, 0, installs, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<testservice::Commit> listed = commits;
        if (c.newerAppears)
            listed.insert(listed.begin(), newer);
        // Set in each row, also when nothing newer appears, because the service keeps the list
        // from the row before.
        svc->setCommits(listed);
        installedAt(commits[size_t(c.installed)], c.kept);
        const int downloads = svc->requests(Endpoint::Archive);

        Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << "stdout:\n" << r.out << "\nwanted:\n" << c.out;
        // Exactly one download or none; comparing the difference also catches a version that was
        // fetched twice.
        EXPECT_EQ(svc->requests(Endpoint::Archive), downloads + (c.downloads ? 1 : 0));
        const testservice::Commit& after = commits[size_t(c.installedAfter)];
        // The row naming the version already installed depends on this: nothing is downloaded, yet
        // the settings change, as the commit becomes the one kept.
        EXPECT_EQ(remembered(), (Config{addons, after.id, fileOf(after), c.keptAfter ? after.id : ""}));
        EXPECT_TRUE(bus->calls().size() == (c.downloads ? 1u : 0u)) << "an install notifies, nothing else here";
        // The record would otherwise go on growing and the next row would count this one's
        // notification too.
        std::filesystem::remove(tmp / "session/calls.txt");
    }
}

// Without a terminal on standard output, --update tells the desktop what it
// did: one notification after an install or a failure, none otherwise.
TEST_F(CommandLine, AnUnattendedUpdateNotifiesTheDesktop) {
    struct Case {
        const char* name;
        int installed;
        bool kept;
        std::vector<std::string> args;
        std::function<void(testservice::Service&)> arrange;
        int status;
        // Empty when no notification may appear. The summary is compared exactly, the body only
        // for containing the text; an empty body here therefore fits any.
        std::optional<Notification> shown;  // its summary, and a part of its body
    };
    const std::string updated = "Velmo UI was updated to " + nameOf(commits[0]) +
                                ". Restart the game, or type /reload if it's running.";
    const Case cases[] = {
        {"installed", 2, false, {"--update"}, {}, 0, Notification{"", "", "Velmo UI updated", updated, ""}},
        {"failed", 2, false, {"--update"},
         [](testservice::Service& s) { s.setBehaviour(Endpoint::Archive, {Fault::Status, 500}); }, 1,
         Notification{"", "", "Velmo UI couldn't be updated", "Couldn't install: ", ""}},
        {"the service down", 2, false, {"--update"}, [](testservice::Service& s) { s.stop(); }, 1,
         Notification{"", "", "Velmo UI couldn't be updated", "", ""}},
        {"up to date", 0, false, {"--update"}, {}, 0, std::nullopt},
        {"kept", 2, true, {"--update"}, {}, 0, std::nullopt},
        {"installed, --no-notify", 2, false, {"--update", "--no-notify"}, {}, 0, std::nullopt},
        {"installed, --notify --no-notify: the last counts", 2, false, {"--update", "--notify", "--no-notify"}, {}, 0,
         std::nullopt},
        {"--check", 2, false, {"--check"}, {}, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshService());
        installedAt(commits[size_t(c.installed)], c.kept);
        if (c.arrange)
            c.arrange(*svc);
        std::filesystem::remove(tmp / "session/calls.txt");

        Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::vector<Notification> calls = bus->calls();
        if (!c.shown) {
            // The message after << is put together only if the expectation fails, and then there
            // is a first call to name.
            EXPECT_TRUE(calls.empty()) << calls.front().summary;
            EXPECT_EQ(r.err, "");
            continue;
        }
        // ASSERT and not EXPECT, because front() on an empty list would be undefined.
        ASSERT_EQ(calls.size(), 1u);
        const Notification& n = calls.front();
        EXPECT_EQ(n.app, "Velmo UI Installer");
        EXPECT_EQ(n.icon, appId);
        EXPECT_EQ(n.desktopEntry, appId);
        EXPECT_EQ(n.summary, c.shown->summary);
        EXPECT_NE(n.body.find(c.shown->body), std::string::npos) << n.body;
        if (c.status != 0) {
            // The body of a failure is the line from standard error without its line end, so the
            // player reads the same reason in both places. It also shows that nothing else was
            // written to standard error.
            EXPECT_EQ(n.body + "\n", r.err) << "not the reason standard error gives";
        }
    }
}

// Ctrl+C while the version list is read says it was stopped, as the download does.
TEST_F(CommandLine, CtrlCDuringTheCheckSaysItWasStopped) {
    installedAt(commits[2]);
    svc->setBehaviour(Endpoint::Commits, {Fault::SlowHead, 0, false, 20'000});
    for (const char* command : {"--check", "--update"}) {
        SCOPED_TRACE(command);
        // The service is shared by both commands and its count goes on, so the second round waits
        // for a request beyond those of the first.
        int before = svc->requests(Endpoint::Commits);
        Process p = start({command});
        // The request has arrived and its answer is held back, so the signal falls into the wait
        // for the list and not into the program's start, where it could end the process before it
        // is ready to handle it.
        ASSERT_TRUE(eventually([&] { return svc->requests(Endpoint::Commits) > before; })) << readFile(tmp / "err.txt");
        p.signal(SIGINT);
        Ran r = finish(p);
        EXPECT_EQ(r.status, 130);
        EXPECT_EQ(r.err, "the check for updates was stopped\n");
    }
}

// A long Retry-After: said with how long it asked; an unattended update does
// not ask again before then, while a player at a terminal may.
TEST_F(CommandLine, AnUnattendedUpdateWaitsAsTheServiceAsked) {
    installedAt(commits[2]);
    testservice::Behaviour busy;
    busy.fault = Fault::Status;
    busy.status = 429;
    // In seconds, as HTTP has it: 3600 are the 60 minutes that the message names.
    busy.retryAfter = "3600";
    svc->setBehaviour(Endpoint::Commits, busy);
    const std::string host = svc->host();
    Untouched before{readTree(tmp / "game"), readFile(configFile)};

    Ran first = runUnattended({"--update"});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, host + " asks to wait 60 minutes (too many requests), try again after that\n");

    // The service would now answer normally. If the next run still refuses, that can only come
    // from what the first one noted down.
    svc->setBehaviour(Endpoint::Commits, {});
    int asked = svc->requests(Endpoint::Commits);
    Ran again = runUnattended({"--update"});
    EXPECT_EQ(again.status, 1);
    // The host's dots are escaped so that they match only dots. The note holds a point in time, so
    // the minutes left may already have dropped from 60 to 59 when the second run starts.
    EXPECT_TRUE(std::regex_match(again.err, std::regex(std::regex_replace(host, std::regex("\\."), "\\.") +
                                                       " asked to wait \\(too many requests\\); not asking again for "
                                                       "(59|60) minutes\n")))
        << again.err;
    EXPECT_EQ(svc->requests(Endpoint::Commits), asked) << "the service was asked before its time";
    EXPECT_EQ(readTree(tmp / "game"), before.folder);
    EXPECT_EQ(readFile(configFile), before.config);

    // At a terminal the player decides.
    Ran atTerminal = onTerminal({"--update"});
    EXPECT_EQ(atTerminal.status, 0) << atTerminal.out;
    EXPECT_GT(svc->requests(Endpoint::Commits), asked);
    EXPECT_TRUE(holdsNewest(addons));

    // A note for another host, or a damaged one, keeps nobody waiting.
    for (const char* note : {"other.example:443 9999999999\n", "garbage", ""}) {
        SCOPED_TRACE(note);
        // The note lies under the cache folder that env() sets, as a host with its port and a
        // time. The run at the terminal has installed the newest, so --check ends with 0 here and
        // --update has nothing to download.
        writeFile(tmp / "cache/VelmoUI Installer/retry-after", note);
        EXPECT_EQ(runUnattended({"--check"}).status, 0);
        Ran r = runUnattended({"--update"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// On a terminal the player reads the result there: no notification unless asked for.
TEST_F(CommandLine, OnATerminalNoNotificationUnlessAsked) {
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "--notify" : "by default");
        installedAt(commits[2]);
        // The record of the round before must go, or its call would be counted in this one.
        std::filesystem::remove(tmp / "session/calls.txt");
        std::vector<std::string> args{"--update"};
        if (asked)
            args.push_back("--notify");
        Ran r = onTerminal(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(holdsNewest(addons));
        EXPECT_EQ(bus->calls().size(), asked ? 1u : 0u);
    }
}

// No session bus, or nobody on it to show notifications: the update is the
// same, and one line on standard error says why nothing was shown.
TEST_F(CommandLine, WithoutABusOrANotificationServiceOneLineSaysSo) {
    struct Case {
        const char* name;
        bool failing;
        std::string line;
    };
    const Case cases[] = {
        {"no session bus", false, "No desktop notification: no session bus\n"},
        {"no session bus, failed", true, "No desktop notification: no session bus\n"},
        {"no notification service", false, "No desktop notification: no notification service is running\n"},
        {"no notification service, failed", true, "No desktop notification: no notification service is running\n"},
    };
    const std::string installed = "Checking for updates\xE2\x80\xA6\nDownloading " + nameOf(commits[0]) +
                                  "\xE2\x80\xA6\nDownloaded [0-9.]+ of [0-9.]+ MB\nInstalling " + nameOf(commits[0]) +
                                  "\xE2\x80\xA6\nInstalled " + nameOf(commits[0]) + "\\. Restart the game, or type /reload if it's running\\.\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installedAt(commits[2]);
        // Set in each row, working ones included, since the service keeps a fault until it is
        // given another behaviour.
        svc->setBehaviour(Endpoint::Archive, c.failing ? testservice::Behaviour{Fault::Status, 500}
                                                       : testservice::Behaviour{Fault::None});
        // The daemon and the service are let go before their folder is deleted and, in half of the
        // rows, built again at the same path.
        bus.reset();
        std::filesystem::remove_all(tmp / "session");
        std::map<std::string, std::string> e = env();
        if (std::string(c.name).starts_with("no session bus")) {
            makeDir(tmp / "runtime");  // where a bus would be: empty
            // An empty address alone wouldn't do: a client may look for a bus in the runtime
            // folder instead and find that of the desktop the tests run on. An empty folder leaves
            // it nothing to find.
            e["XDG_RUNTIME_DIR"] = tmp / "runtime";
            e["DBUS_SESSION_BUS_ADDRESS"] = "";
        } else {
            bus.emplace(tmp / "session", false);
            ASSERT_TRUE(bus->ok()) << bus->why();
            e["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
        }
        // Started directly and not through start(), which would take the environment from env()
        // and lose the changes made to e above.
        Process p({binary, "--update"}, e, tmp / "out.txt", tmp / "err.txt");
        Ran r = finish(p);
        if (c.failing) {
            EXPECT_EQ(r.status, 1);
            // The reason for the failed update comes first, then the line about the notification:
            // being unable to show it neither hides nor replaces the real error, and the status
            // stays 1.
            EXPECT_TRUE(std::regex_match(r.err, std::regex("Couldn't install: [^\n]+\n" + c.line))) << r.err;
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(std::regex_match(r.out, std::regex(installed))) << r.out;
            EXPECT_EQ(r.err, c.line);
            EXPECT_TRUE(holdsNewest(addons));
        }
    }
}

// The notification speaks the player's language, as the rest of the output does.
TEST_F(CommandLine, TheNotificationIsTranslated) {
    // Without the locale the program would fall back to English and the comparisons below would
    // fail for a reason outside it; this says so first.
    ASSERT_EQ(missingLocale(), "");
    installedAt(commits[2]);
    Process p({binary, "--update"}, [&] {
        auto e = env();
        e["LANGUAGE"] = "de";
        e["LC_ALL"] = messagesLocale;
        return e;
    }(), tmp / "out.txt", tmp / "err.txt");
    Ran r = finish(p);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Notification> calls = bus->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "Velmo UI aktualisiert");
    EXPECT_NE(calls[0].body.find(nameOf(commits[0])), std::string::npos) << calls[0].body;
    // The commit's name is the same in each language, so the check before it proves no
    // translation; the absence of the English words does.
    EXPECT_EQ(calls[0].body.find("was updated"), std::string::npos) << calls[0].body;
}
