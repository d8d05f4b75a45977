/*
 * Checks how the installer's settings travel between text, a Config and the file on disk. Some
 * tests work on strings through decodeConfig and encodeConfig, while the fixture tests call Save
 * and LoadConfig against a temporary home folder. Those arrange the folder by hand with links, a
 * FIFO, damaged bytes or old leftovers, then compare the file's content and mode and the names
 * beside it. The environment has to be set up first, because it decides which path is used. The
 * last tests look for an installed VelmoUI folder and swap system calls for failing ones to show
 * that a failed save keeps the previous settings.
 */
#include "config.h"
#include "envguard.h"
#include "fsops.h"
#include "paths.h"
#include "tempdir.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::testing;

// One row of a decoding table, used by two tests. Values left out at the end of want stay empty,
// so {"/a", "c"} expects no installedFile and no keptCommit.
struct DecodeCase {
    const char* name;
    // A std::string rather than a C string, because the binary junk row starts with a NUL byte and
    // passes its length, 10, explicitly.
    std::string text;
    Config want;
};

// Two kinds of damage are told apart. Text that isn't one whole JSON object gives an empty Config,
// even if its first member was readable; a member of the wrong kind inside a valid object costs
// just that field.
TEST(ConfigDecode, LenientRules) {
    const DecodeCase cases[] = {
        {"empty file", "", {}},
        {"only whitespace", " \n\t ", {}},
        {"complete", R"({"addons":"/g/AddOns","installedCommit":"abc1234","installedFile":"f.zip"})",
         {"/g/AddOns", "abc1234", "f.zip"}},
        {"cut short after first member", "{\n  \"addons\": \"/g/AddOns\",\n", {}},
        {"byte-order mark", "\xEF\xBB\xBF{\"addons\":\"/a\"}", {}},
        {"text after the object", "{\"addons\":\"/a\"} {}", {}},
        {"names in other cases", R"({"AddOns":"/a","INSTALLEDCOMMIT":"c","InstalledFile":"f"})", {"/a", "c", "f"}},
        {"unknown and near-miss names skipped", R"({"addons":"/a","installed_commit":"x","other":[1]})", {"/a", "", ""}},
        {"wrong kind leaves field empty, others taken", R"({"addons":5,"installedCommit":"c"})", {"", "c", ""}},
        {"objects and arrays of the wrong kind", R"({"addons":{},"installedCommit":[],"installedFile":true})", {}},
        {"null leaves field empty", R"({"addons":null,"installedFile":"f"})", {"", "", "f"}},
        {"last duplicate wins", R"({"addons":"/first","addons":"/second"})", {"/second", "", ""}},
        {"top-level array", R"([{"addons":"/a"}])", {}},
        {"top-level null", "null", {}},
        {"invalid UTF-8 becomes U+FFFD", "{\"addons\":\"/g\xFF\"}", {"/g\xEF\xBF\xBD", "", ""}},
        {"escapes decoded", R"({"addons":"/a\u0026b\n"})", {"/a&b\n", "", ""}},
        {"binary junk", std::string("\x00\x01\x02{\"addons\"", 10), {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeConfig(c.text), c.want);
    }
}

TEST(ConfigEncode, ExactBytes) {
    // Empty fields are still written, and there is no newline after the closing brace.
    EXPECT_EQ(encodeConfig({}), "{\n  \"addons\": \"\",\n  \"installedCommit\": \"\",\n  \"installedFile\": \"\"\n}");
    EXPECT_EQ(encodeConfig({"/g/A&B <x>", "0123456789abcdef", "VelmoUI-2025-03-14-0123456.zip"}),
              "{\n  \"addons\": \"/g/A\\u0026B \\u003cx\\u003e\",\n  \"installedCommit\": \"0123456789abcdef\",\n"
              "  \"installedFile\": \"VelmoUI-2025-03-14-0123456.zip\"\n}");
}

// The kept version: absent from files written before it, written only when
// set, and taken only when it names the installed version.
TEST(ConfigKept, OldFilesLoadAndADamagedValueKeepsNothing) {
    // The members without their braces, so that a row can append its own keptCommit before closing
    // the object.
    const std::string installed = R"("addons":"/g","installedCommit":"c0ffee1","installedFile":"f.zip")";
    // Equality with installedCommit is what counts: c0ffee1 against c0ffee1 is taken, c0ffee2 is
    // dropped. A dropped value doesn't disturb the other three fields.
    const DecodeCase cases[] = {
        {"a file from before it", "{" + installed + "}", {"/g", "c0ffee1", "f.zip"}},
        {"kept at the installed version", "{" + installed + R"(,"keptCommit":"c0ffee1"})",
         {"/g", "c0ffee1", "f.zip", "c0ffee1"}},
        {"kept at another version", "{" + installed + R"(,"keptCommit":"c0ffee2"})", {"/g", "c0ffee1", "f.zip"}},
        {"kept, nothing installed", R"({"addons":"/g","keptCommit":"c0ffee1"})", {"/g", "", ""}},
        {"a number", "{" + installed + R"(,"keptCommit":7})", {"/g", "c0ffee1", "f.zip"}},
        {"true", "{" + installed + R"(,"keptCommit":true})", {"/g", "c0ffee1", "f.zip"}},
        {"an empty text", "{" + installed + R"(,"keptCommit":""})", {"/g", "c0ffee1", "f.zip"}},
        {"null", "{" + installed + R"(,"keptCommit":null})", {"/g", "c0ffee1", "f.zip"}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeConfig(c.text), c.want);
    }
    const Config kept{"/g", "c0ffee1", "f.zip", "c0ffee1"};
    EXPECT_EQ(encodeConfig(kept), "{\n  \"addons\": \"/g\",\n  \"installedCommit\": \"c0ffee1\",\n"
                                  "  \"installedFile\": \"f.zip\",\n  \"keptCommit\": \"c0ffee1\"\n}");
    EXPECT_EQ(decodeConfig(encodeConfig(kept)), kept);
    // An unset value leaves out the whole member, unlike the other three, which are written as
    // empty strings.
    EXPECT_EQ(encodeConfig({"/g", "c0ffee1", "f.zip"}).find("kept"), std::string::npos) << "written when not set";
}

// Gives a test its own home folder, so that Save and LoadConfig work on a file nobody else uses.
class ConfigFile : public ::testing::Test {
protected:
    TempDir tmp;
    // Declared after tmp and therefore destroyed before it, while the folder that HOME names still
    // exists.
    EnvGuard env;
    void SetUp() override {
        // A value inherited from the session running the tests would win over HOME and lead Save
        // to the real settings.
        env.unset("XDG_CONFIG_HOME");
        env.set("HOME", tmp.path());
    }
    // Spelled out rather than asked of configPath, so that a wrong path there shows up as a file
    // missing here.
    std::string file() const { return tmp / ".config/VelmoUI Installer/config.json"; }
};

TEST_F(ConfigFile, PathFromEnvironment) {
    // The XDG rules: only an absolute $XDG_CONFIG_HOME counts; anything else means $HOME/.config.
    const std::string fallback = "/home/user/.config/VelmoUI Installer/config.json";
    // nullopt stands for an unset variable, which is a different case from one set to the empty
    // string. The accepted row also shows the path being tidied: /xdg//conf/ loses its double and
    // its trailing slash.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, fallback},
        {"", fallback},
        {"/xdg//conf/", "/xdg/conf/VelmoUI Installer/config.json"},
        {"rel/conf", fallback},
        {"~/.config", fallback},  // written literally in an environment.d file
        {"./conf", fallback},
    };
    // Must come before the loop, since the fallback rows are built on this home folder.
    env.set("HOME", "/home/user");
    for (const auto& [xdg, want] : cases) {
        SCOPED_TRACE(xdg.value_or("(unset)"));
        if (xdg)
            env.set("XDG_CONFIG_HOME", *xdg);
        else
            env.unset("XDG_CONFIG_HOME");
        EXPECT_EQ(configPath().value(), want);
    }
    // With no usable XDG_CONFIG_HOME, an empty HOME has to fail just like an unset one; otherwise
    // the path would begin at the root folder.
    env.set("XDG_CONFIG_HOME", "");
    env.unset("HOME");
    EXPECT_EQ(configPath().error().text(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
    env.set("HOME", "");
    EXPECT_EQ(configPath().error().text(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
}

TEST_F(ConfigFile, ARelativeConfigHomeStillRemembers) {
    env.set("XDG_CONFIG_HOME", "relative/config");
    // Save returns an Error that converts to true on failure, so ASSERT_FALSE means that the save
    // worked.
    ASSERT_FALSE(Save({"/g/AddOns", "c", "f"}));
    EXPECT_EQ(readFile(file()), encodeConfig({"/g/AddOns", "c", "f"}));
    EXPECT_EQ(LoadConfig(), (Config{"/g/AddOns", "c", "f"}));
}

TEST_F(ConfigFile, SaveCreatesFoldersAndRoundTrips) {
    // Fixes the umask so that the modes expected below don't depend on the caller's. It is put
    // back before the first assertion, because a failing ASSERT returns at once and would leave it
    // changed for later tests.
    mode_t old = ::umask(022);
    // The path mixes a letter outside ASCII with &, < and a space, so the round trip covers both
    // plain UTF-8 and escaped characters.
    Config c{tmp / "Spiele/Wörld of <W&rcraft>/AddOns", "1a2b3c4d5e6f", "VelmoUI-2025-03-14-1a2b3c4.zip"};
    Error e = Save(c);
    ::umask(old);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(modeOf(tmp / ".config"), 0755u);
    EXPECT_EQ(modeOf(tmp / ".config/VelmoUI Installer"), 0755u);
    EXPECT_EQ(modeOf(file()), 0644u);
    EXPECT_EQ(readFile(file()), encodeConfig(c));
    EXPECT_NE(readFile(file()).find("\\u0026"), std::string::npos);
    EXPECT_EQ(LoadConfig(), c);
}

namespace {
// The names in the settings folder, so that a test sees nothing left beside the file.
std::vector<std::string> namesIn(const std::string& dir) {
    // Keeps the order fs::list gives. The tests compare with lists in byte order, where
    // .config.json.4243-7.tmp comes before config.json, so they rely on that order.
    std::vector<std::string> out;
    for (const fs::Entry& e : fs::list(dir))
        out.push_back(e.name);
    return out;
}
} // namespace

TEST_F(ConfigFile, SaveReplacesTheFileWholeKeepingItsPermissions) {
    writeFile(file(), R"({"addons":"/old"})");
    // A mode narrower than the 0644 of a fresh file, so that a save which forgot to carry it over
    // would be noticed.
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
    // The old file still holds its inode while the new one is being written, so the two numbers
    // can't coincide. Rewriting in place would keep the number.
    struct stat before;
    ::stat(file().c_str(), &before);
    ASSERT_FALSE(Save({"/a", "", ""}));
    struct stat after;
    ::stat(file().c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over, never the old one rewritten
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadConfig(), (Config{"/a", "", ""}));
    EXPECT_EQ(namesIn(path::dir(file())), std::vector<std::string>{"config.json"});
}

// What a save cut off before its rename left behind goes with the next save,
// once an hour old; nothing else beside the settings does.
TEST_F(ConfigFile, NewFilesOfCutOffSavesGoWhenAnHourOld) {
    writeFile(file(), R"({"addons":"/old"})");
    const std::string dir = path::dir(file());
    // Sets a file's times back by the given number of seconds; 7200 is two hours, beyond the
    // one-hour limit. A failing ASSERT in here leaves just the lambda, not the test.
    auto aged = [&](const std::string& name, long seconds) {
        const std::string p = dir + "/" + name;
        const timespec when[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
        // AT_SYMLINK_NOFOLLOW ages the link itself. Without it the target's times would change and
        // the link would still look new.
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    // The one entry that must go: a name of the right form, a regular file, and old enough.
    writeFile(dir + "/.config.json.4242-0.tmp", "cut off");
    aged(".config.json.4242-0.tmp", 7200);
    // Five seconds old, so it could belong to another process that is still saving. Deleting it
    // would break that save's rename.
    writeFile(dir + "/.config.json.4243-7.tmp", "a save under way");
    aged(".config.json.4243-7.tmp", 5);
    writeFile(dir + "/.other.json.4242-0.tmp", "another file's");
    aged(".other.json.4242-0.tmp", 7200);
    // The x among the digits is enough to make the name foreign, so age alone doesn't condemn a
    // file.
    writeFile(dir + "/.config.json.42x-0.tmp", "not a name of ours");
    aged(".config.json.42x-0.tmp", 7200);
    writeFile(tmp / "elsewhere.txt", "a link's target");
    // The name and age fit, but a link isn't a regular file. It has to stay, and so does what it
    // points to.
    ASSERT_EQ(::symlink((tmp / "elsewhere.txt").c_str(), (dir + "/.config.json.4244-0.tmp").c_str()), 0);
    aged(".config.json.4244-0.tmp", 7200);
    makeDir(dir + "/.config.json.4245-0.tmp");
    aged(".config.json.4245-0.tmp", 7200);

    ASSERT_FALSE(Save({"/a", "", ""}));
    // Compared with what was set up, just .config.json.4242-0.tmp is missing.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{".config.json.4243-7.tmp", ".config.json.4244-0.tmp",
                                                       ".config.json.4245-0.tmp", ".config.json.42x-0.tmp",
                                                       ".other.json.4242-0.tmp", "config.json"}));
    EXPECT_EQ(readFile(tmp / "elsewhere.txt"), "a link's target");
    EXPECT_EQ(LoadConfig(), (Config{"/a", "", ""}));
}

TEST_F(ConfigFile, ALinkedSettingsFileStaysALink) {
    writeFile(tmp / "dotfiles/velmo.json", R"({"addons":"/old"})");
    makeDir(path::dir(file()));
    ASSERT_EQ(::symlink((tmp / "dotfiles/velmo.json").c_str(), file().c_str()), 0);
    // Renaming a new file onto the link's own name would replace the link, so the save has to land
    // on the file it points to.
    ASSERT_FALSE(Save({"/new", "", ""}));
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a regular file either way.
    ASSERT_EQ(::lstat(file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(readFile(tmp / "dotfiles/velmo.json"), encodeConfig({"/new", "", ""}));
}

TEST_F(ConfigFile, ADamagedFileIsKeptAsideNotWrittenOver) {
    // keptAside says whether the old content must survive under another name. An empty file has
    // nothing to lose, and readable settings are simply replaced.
    struct Case {
        const char* name;
        std::string content;
        bool keptAside;
    };
    const Case cases[] = {
        {"cut short", "{\n  \"addons\": \"/g/Add", true},
        {"hand-edited, not JSON", "addons = /g/AddOns\n", true},
        {"JSON but no object", "[\"/g/AddOns\"]", true},
        {"over the size read", std::string(2 << 20, 'x'), true},
        {"empty: holds nothing", "", false},
        {"settings of ours", R"({"addons":"/old"})", false},
    };
    // The folder is cleared for each row; a damaged copy left by an earlier row would otherwise be
    // counted with this one's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)fs::removeAll(path::dir(file()));
        writeFile(file(), c.content);
        ASSERT_FALSE(Save({"/new", "", ""}));
        EXPECT_EQ(LoadConfig(), (Config{"/new", "", ""}));
        std::vector<std::string> names = namesIn(path::dir(file()));
        // An ASSERT, because names[1] below would be out of range if the copy were missing.
        ASSERT_EQ(names.size(), c.keptAside ? 2u : 1u);
        if (c.keptAside) {
            // config.json is a prefix of the copy's name and sorts first, so the copy is at index
            // 1. rfind with position 0 tests for a leading match.
            EXPECT_EQ(names[1].rfind("config.json.damaged-", 0), 0u) << names[1];
            EXPECT_EQ(readFile(path::dir(file()) + "/" + names[1]), c.content);
        }
    }
}

TEST_F(ConfigFile, ReadersAndWritersAtOnceNeverSeeAHalfWrittenFile) {
    // The two records differ in every field and in length, so a mix of both, or a short one
    // written over a long one, equals neither.
    const Config a{tmp / "first/AddOns", "aaaaaaaaaaaa", "VelmoUI-2025-01-01-aaaaaaa.zip"};
    const Config b{tmp / "second, a longer path/Interface/AddOns", "bbbb", "VelmoUI-2025-02-02-bbbbbbb.zip"};
    // Needed before the reader starts: with no file yet, LoadConfig would return the empty record
    // and be counted as bad.
    ASSERT_FALSE(Save(a));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, failedSaves{0};
    // Run by two threads, making 800 saves in total. A failed save converts to true and adds one
    // to the count.
    auto writer = [&](const Config& c) {
        for (int i = 0; i < 400; ++i)
            failedSaves += bool(Save(c));
    };
    std::thread reader([&] {
        while (!done) {
            Config got = LoadConfig();
            bad += !(got == a || got == b);
        }
    });
    std::thread one(writer, a), other(writer, b);
    one.join();
    other.join();
    // Set after both writers are joined, so the reader keeps loading for as long as saves are
    // going on.
    done = true;
    reader.join();
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(bad, 0) << "a reader found settings that were neither";
    // Either writer may have come last, so both records are accepted.
    Config last = LoadConfig();
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(namesIn(path::dir(file())), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFile, ADanglingConfigFolderLinkIsSaidSo) {
    ASSERT_EQ(::symlink("/media/nowhere/config", (tmp / ".config").c_str()), 0);
    // The whole sentence is joined to tmp, which puts the temporary folder in front of .config.
    // The message names the link and its target rather than a bare missing folder.
    EXPECT_EQ(Save({}).text(),
              tmp / ".config points to /media/nowhere/config, which isn't there (a drive not mounted?)");
}

TEST_F(ConfigFile, UnusableFilesGiveTheEmptyRecord) {
    EXPECT_EQ(LoadConfig(), Config{});  // no file
    makeDir(file());                     // a folder in its place
    EXPECT_EQ(LoadConfig(), Config{});
    // Loading hides the trouble behind an empty record, but saving must report it, since the
    // settings would otherwise be lost unnoticed.
    EXPECT_EQ(Save({}).text(), "open " + file() + ": is a directory");
}

TEST_F(ConfigFile, HugeJunkFileGivesTheEmptyRecord) {
    std::string junk(3 << 20, '\0');
    // The bytes are computed from the index, so the junk is the same on every run.
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 2654435761u) >> 13);
    writeFile(file(), junk);
    EXPECT_EQ(LoadConfig(), Config{});
}

TEST_F(ConfigFile, OnlyASmallRegularFileIsRead) {
    const std::string valid = R"({"addons":"/g/AddOns"})";
    // The 22 bytes of JSON plus 1048576 spaces pass the limit by 22. Spaces after the object are
    // valid JSON, so size alone decides here.
    writeFile(file(), valid + std::string(1 << 20, ' '));  // valid, but over 1 MiB
    EXPECT_EQ(LoadConfig(), Config{});
    writeFile(file(), valid + std::string((1 << 20) - valid.size(), ' '));  // exactly 1 MiB
    EXPECT_EQ(LoadConfig().AddOns, "/g/AddOns");

    // These devices never reach an end, so a load that read until end of file would not return.
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        // Removes the regular file in the first round and the previous link in the second; symlink
        // fails if the name is taken.
        ASSERT_EQ(::unlink(file().c_str()), 0);
        ASSERT_EQ(::symlink(device, file().c_str()), 0);
        EXPECT_EQ(LoadConfig(), Config{});
    }
}

TEST_F(ConfigFile, AFifoIsNotWaitedFor) {
    makeDir(tmp / ".config/VelmoUI Installer");
    ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
    auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);  // the writer may find no reader left
    // A writer that would hand over valid settings as soon as anyone opens the FIFO.
    std::thread writer([path = file()] {
        // Blocks until some reader opens the FIFO, which is why it needs a thread of its own.
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::string text = R"({"addons":"/from/the/fifo"})";
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
        }
    });
    Config c = LoadConfig();
    // Let the writer go, whether or not the load opened the FIFO.
    int releaser = ::open(file().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The reading end opened above must exist before this join, or a writer nobody had read from
    // would block forever. O_NONBLOCK lets that open return even when the writer has already
    // finished, and it stays open until the writer is through.
    writer.join();
    ::close(releaser);
    std::signal(SIGPIPE, oldPipeHandler);
    EXPECT_EQ(c, Config{});
}

namespace {
// Packs both outcomes into one string for the caller to compare: whether the load was empty, the
// save's error text, and perm if the error counts as a permission failure.
std::string loadAndSaveAsNobody(const std::string& home) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    Config c = LoadConfig();
    Error e = Save({"/x", "", ""});
    return (c == Config{} ? "empty|" : "filled|") + e.text() + (e.isPermission() ? "|perm" : "");
}
} // namespace

TEST_F(ConfigFile, PermissionDeniedReadingAndSaving) {
    writeFile(file(), R"({"addons":"/secret"})");
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
    // This folder and the temporary one above it are opened to others, so that the other user can
    // get as far as the file and be refused there.
    ASSERT_EQ(::chmod((tmp / ".config/VelmoUI Installer").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    std::string got = runAsNobody(loadAndSaveAsNobody, tmp.path());
    ASSERT_EQ(got.rfind("CHILD FAILED", 0), std::string::npos) << got;
    EXPECT_EQ(got, "empty|open " + file() + ": permission denied|perm");
}

TEST_F(ConfigFile, SaveReportsMkdirFailureWithPath) {
    writeFile(tmp / ".config", "a file where the folder should be");
    // The error names .config, the entry in the way, and not the settings folder that was wanted
    // beneath it.
    EXPECT_EQ(Save({}).text(), "mkdir " + (tmp / ".config") + ": not a directory");
}

TEST(IsInstalled, FollowsLinksAndTreatsFailuresAsFalse) {
    TempDir tmp;
    // make is a plain function pointer, which the lambdas convert to because they capture nothing.
    // They receive the AddOns path as an argument instead.
    struct Case { const char* name; void (*make)(const std::string& addons); bool want; };
    const Case cases[] = {
        {"toc file", [](const std::string& a) { writeFile(a + "/VelmoUI/VelmoUI.toc"); }, true},
        {"toc folder", [](const std::string& a) { makeDir(a + "/VelmoUI/VelmoUI.toc"); }, true},
        {"link to file", [](const std::string& a) {
             writeFile(a + "/real.toc");
             makeDir(a + "/VelmoUI");
             ASSERT_EQ(::symlink((a + "/real.toc").c_str(), (a + "/VelmoUI/VelmoUI.toc").c_str()), 0);
         }, true},
        {"broken link", [](const std::string& a) {
             // The target is never created. Following the link fails, and that must read as not
             // installed.
             makeDir(a + "/VelmoUI");
             ASSERT_EQ(::symlink((a + "/gone").c_str(), (a + "/VelmoUI/VelmoUI.toc").c_str()), 0);
         }, false},
        {"VelmoUI is a file", [](const std::string& a) { writeFile(a + "/VelmoUI"); }, false},
        {"nothing", [](const std::string& a) { makeDir(a); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per row, case0/AddOns, case1/AddOns and so on, so that no row finds what an
        // earlier one made.
        std::string addons = tmp / ("case" + std::to_string(n++) + "/AddOns");
        c.make(addons);
        EXPECT_EQ(IsInstalled(addons), c.want);
    }
    EXPECT_FALSE(IsInstalled(tmp / "missing"));
}

#include "syscall_fault.h"

namespace {
// Fails the way the real write does, with -1 and the reason in errno.
ssize_t diskFull(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
int syncFails(int) {
    errno = EIO;
    return -1;
}
// Really closes the descriptor before reporting failure, so the test doesn't leak it. errno is set
// afterwards because the real close may change it.
int closeFails(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}
} // namespace

TEST_F(ConfigFile, AFailedSaveLeavesTheSettingsAsTheyWere) {
    struct Case {
        const char* name;
        void (*inject)(sys::Calls&);
        std::string want;
    };
    const Case cases[] = {
        {"disk full", [](sys::Calls& c) { c.write = diskFull; }, "write " + file() + ": no space left on device"},
        {"sync fails", [](sys::Calls& c) { c.fsync = syncFails; }, "sync " + file() + ": input/output error"},
        {"close fails", [](sys::Calls& c) { c.close = closeFails; }, "close " + file() + ": input/output error"},
    };
    const Config before{"/before", "c", "f"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(Save(before));
        {
            // The inner block limits the fault to a single Save. The checks after it and the next
            // row's first Save need the real calls.
            SyscallFault fault;
            c.inject(fault.calls());
            // The expected texts name config.json, although the bytes go to a new file beside it,
            // so the player sees a path they can recognise.
            EXPECT_EQ(Save({"/a", "", ""}).text(), c.want);
        }
        EXPECT_EQ(LoadConfig(), before);
        EXPECT_EQ(namesIn(path::dir(file())), std::vector<std::string>{"config.json"}) << "the new file is gone again";
    }
    // Shows that the earlier failures leave nothing behind that would block a later save.
    EXPECT_FALSE(Save({"/b", "c", "d"}));
    EXPECT_EQ(LoadConfig(), (Config{"/b", "c", "d"}));
}
