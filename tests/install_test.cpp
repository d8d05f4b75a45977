/*
 * Exercises unpacking a release archive into an AddOns folder, from entry selection to the swap of
 * folders, and the recovery that cleans up after an install that was cut short. Most tests build a
 * zip in memory, pass it to installArchive and compare the resulting tree and error text with
 * exact expectations. System calls are replaced per test through a SyscallFault, whose fake
 * functions keep their state in namespace-level variables that a test must set before it installs.
 * Installs in progress are played by a forked child that stops at its first write. Some cases
 * mount a tmpfs or switch user, so they need root.
 */
#include "config.h"
#include "envguard.h"
#include "eventually.h"
#include "fsops.h"
#include "install.h"
#include "recovery.h"
#include "resolve.h"
#include "servicefixture.h"
#include "tree.h"
#include "zipwriter.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace velmo;
using namespace velmo::testing;
using testzip::Entry;

namespace {

const std::string damaged = "the download is damaged, try again";
// The answer to an archive that unpacks but holds no VelmoUI/VelmoUI.toc, which is the entry taken
// as proof that the add-on is really there.
const std::string incomplete = "the download is incomplete, try again in a minute";
const std::string noPermission = "no permission to write to the AddOns folder";
// Only a prefix: the failed call, its path and the reason follow, as in "mkdir /x: read-only file
// system". Tests therefore append the detail or compare just the start.
const std::string couldnt = "couldn't write to the AddOns folder: ";

// Method 8 is deflate and 0 is stored. Size, CRC and attributes are left as Entry sets them, so a
// test that wants a lying header changes the returned entry before building the zip.
Entry file(std::string name, std::string data, uint16_t method = 8) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}
// The proof entry. A test that expects an install to succeed must include it or an equivalent, or
// the archive is refused as incomplete.
Entry toc(const std::string& top = "top") { return file(top + "/VelmoUI/VelmoUI.toc", "## Title: Velmo UI\n"); }

// A live copy already installed, so every failure can show it untouched.
const Tree oldCopy{{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", "old toc"}, {"VelmoUI/Old.lua", "old"}};

} // namespace

// Starts each test with an installed copy whose tree equals oldCopy, plus a second add-on. If
// SetUp changes what it writes under VelmoUI, oldCopy has to change with it.
class InstallTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::string addons;
    void SetUp() override {
        addons = tmp / "game/_classic_beta_/Interface/AddOns";
        writeFile(addons + "/VelmoUI/VelmoUI.toc", "old toc");
        writeFile(addons + "/VelmoUI/Old.lua", "old");
        writeFile(addons + "/OtherAddon/Other.toc", "other");
    }
    // Everything in the AddOns folder but other add-ons.
    Tree velmo() const {
        // Only the two known entries of the other add-on are taken out, so a stray file, a
        // leftover staging folder or a lock file in AddOns still shows up in a comparison.
        Tree t = readTree(addons);
        t.erase("OtherAddon");
        t.erase("OtherAddon/Other.toc");
        return t;
    }
    // Checks that a failed install or a finished recovery left exactly the old copy. Tests that
    // loop over cases also depend on it, since each round starts from the state the previous one
    // left.
    void expectUntouched() const {
        EXPECT_EQ(velmo(), oldCopy);
        EXPECT_EQ(countWithPrefix(addons, ".velmoui-"), 0);
    }
};

// One archive and the whole tree it must leave. Folders appear in want with the content "<dir>",
// so a folder that should not have been made fails the comparison too.
struct Selection {
    const char* name;
    std::vector<Entry> entries;
    Tree want;
};

TEST_F(InstallTest, EntrySelection) {
    const std::string tocText = "## Title: Velmo UI\n";
    // The first path element is dropped before an entry is judged: "x/VelmoUI/VelmoUI.toc" and
    // "/VelmoUI/VelmoUI.toc" both land in VelmoUI/VelmoUI.toc, while "top//etc/passwd" becomes the
    // absolute "/etc/passwd" and is skipped. In the folder cases the names have no trailing slash,
    // so only the attributes tell: the Unix mode in the high 16 bits of external, or the DOS
    // folder bit 0x10, with the high byte of madeBy naming the host system.
    const Selection cases[] = {
        {"only the add-on's folder is kept",
         {toc(), file("top/VelmoUI/Modules/a.lua", "a"), file("top/README.md", "r"), file("top/Other/b.lua", "b")},
         {{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", tocText}, {"VelmoUI/Modules", "<dir>"}, {"VelmoUI/Modules/a.lua", "a"}}},
        {"first element dropped whatever it says", {toc("x")}, {{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", tocText}}},
        {"empty first element", {file("/VelmoUI/VelmoUI.toc", "t")}, {{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", "t"}}},
        {"dot-dot: outside skipped, inside the staging folder gone with it",
         {toc(), file("top/VelmoUI/../../outside", "o"), file("top/VelmoUI/../stray", "s"), file("top/../../evil", "e")},
         {{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", tocText}}},
        {"absolute and rootless names skipped",
         {toc(), file("top//etc/passwd", "p"), file("VelmoUI.toc", "no slash")},
         {{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", tocText}}},
        {"folder entries never files, empty folders not made",
         {toc(), testzip::dirEntry("top/VelmoUI/Empty/"),
          [] { Entry e = file("top/VelmoUI/UnixDir", "", 0); e.external = 040755u << 16; return e; }(),
          [] { Entry e = file("top/VelmoUI/DosDir", "", 0); e.madeBy = 20; e.external = 0x10; return e; }(),
          [] { Entry e = file("top/VelmoUI/NtfsDir", "", 0); e.madeBy = (10 << 8) | 20; e.external = 0x10; return e; }(),
          [] { Entry e = file("top/VelmoUI/NtfsAsElevenDir", "", 0); e.madeBy = (11 << 8) | 20; e.external = 0x10; return e; }(),
          [] { Entry e = file("top/VelmoUI/VfatDir", "", 0); e.madeBy = (14 << 8) | 20; e.external = 0x10; return e; }()},
         {{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", tocText}}},
        {"symbolic link entry becomes a file holding its target",
         {toc(), testzip::linkEntry("top/VelmoUI/link.lua", "../elsewhere.lua")},
         {{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", tocText}, {"VelmoUI/link.lua", "../elsewhere.lua"}}},
        {"empty files kept, stored or deflated",
         {toc(), file("top/VelmoUI/stored.lua", "", 0), file("top/VelmoUI/deflated.lua", "")},
         {{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", tocText}, {"VelmoUI/stored.lua", ""}, {"VelmoUI/deflated.lua", ""}}},
        {"a later duplicate overwrites an earlier one",
         {toc(), file("top/VelmoUI/a.lua", "first, longer"), file("top/VelmoUI/a.lua", "second", 0)},
         {{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", tocText}, {"VelmoUI/a.lua", "second"}}},
    };
    for (const Selection& c : cases) {
        SCOPED_TRACE(c.name);
        // An Error converts to true when something went wrong, so ASSERT_FALSE here means the
        // install succeeded. Each case installs over the result of the one before it, which is why
        // want has to be the complete tree.
        Error e = installArchive(testzip::build(c.entries), addons);
        ASSERT_FALSE(e) << e.text();
        EXPECT_EQ(velmo(), c.want);  // the old copy, Old.lua included, is replaced whole
        EXPECT_EQ(readFile(addons + "/OtherAddon/Other.toc"), "other");
        // Without its first element, "top/VelmoUI/../../outside" climbs from AddOns to
        // Interface/outside, and "top/../../evil" climbs to _classic_beta_/evil. These two places
        // lie outside what velmo() reads, so they are checked on their own.
        EXPECT_FALSE(fs::exists(tmp / "game/_classic_beta_/Interface/outside"));
        EXPECT_FALSE(fs::exists(tmp / "game/_classic_beta_/evil"));
    }
}

struct Failure {
    const char* name;
    std::string body;
    std::string want;  // exact text, or a prefix when it ends in ": "
};

TEST_F(InstallTest, FailuresLeaveTheLiveCopyUntouched) {
    // The 10,000 equal bytes give the archive some length. Half of it lacks the end of the file,
    // where a zip keeps its directory, so the cut body can't be read as an archive at all.
    std::string good = testzip::build({toc(), file("top/VelmoUI/a.lua", std::string(10000, 'a'))});
    // Pairs the altered entry with a good proof entry, so that the install fails because of that
    // entry and not because the add-on is missing from the archive.
    auto with = [](Entry e, void (*change)(Entry&)) { change(e); return testzip::build({toc(), e}); };
    // The headers lie in one respect each. The CRC-32 of no data is 0, so an empty entry that
    // declares 1 or 0xffffffff is damaged even though there are no bytes to compare. Sizes are
    // wrong both ways: 10 declared for 100,000 real bytes, and 50 declared for 3.
    const Failure cases[] = {
        {"no proof entry", testzip::build({file("top/VelmoUI/a.lua", "a")}), incomplete},
        {"proof in another letter case", testzip::build({file("top/velmoui/VelmoUI.toc", "t")}), incomplete},
        {"not a zip", "<html>rate limited</html>", damaged},
        {"empty body", "", damaged},
        {"cut body", good.substr(0, good.size() / 2), damaged},
        {"CRC mismatch", with(file("top/VelmoUI/a.lua", "abc"), [](Entry& e) { e.crc = 12345; }), damaged},
        {"empty stored entry, CRC not 0", with(file("top/VelmoUI/a.lua", "", 0), [](Entry& e) { e.crc = 1; }), damaged},
        {"empty deflated entry, CRC not 0", with(file("top/VelmoUI/a.lua", ""), [](Entry& e) { e.crc = 0xffffffff; }), damaged},
        {"declared size too small", with(file("top/VelmoUI/a.lua", std::string(100000, 'b')), [](Entry& e) { e.size = 10; }), damaged},
        {"declared size too large", with(file("top/VelmoUI/a.lua", "abc", 0), [](Entry& e) { e.size = 50; }), damaged},
        {"corrupt deflate data", with(file("top/VelmoUI/a.lua", std::string(5000, 'q') + "xyz"), [](Entry& e) { e.corruptDeflate = true; }), damaged},
        {"unsupported method 12", with(file("top/VelmoUI/a.lua", "BZh9", 12), [](Entry&) {}), damaged},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        Error e = installArchive(c.body, addons);
        ASSERT_TRUE(e);
        if (c.want == couldnt)
            EXPECT_EQ(e.text().rfind(couldnt, 0), 0u) << e.text();
        else
            EXPECT_EQ(e.text(), c.want);
        // Runs after each case, so a failure that touched the live copy is reported under its own
        // case name instead of spoiling the next one.
        expectUntouched();
    }
}

TEST_F(InstallTest, ModesComeFromTheUmaskNotTheArchive) {
    // Makes the game folder but not Interface or AddOns, so the install has to create both and
    // their modes can be checked as well.
    writeFile(tmp / "new/_classic_beta_/WowClassic.exe");
    // The umask belongs to the whole process. It is put back right after the install, before an
    // assertion can leave the test early. With 027, files come out as 0666 & ~027 = 0640 and
    // folders as 0777 & ~027 = 0750.
    mode_t old = ::umask(027);
    Entry exe = file("top/VelmoUI/tool.sh", "#!/bin/sh\n");
    // The archive asks for a regular file with mode 0777. The expected 0640 shows that neither the
    // execute bits nor the wider permissions are taken over.
    exe.external = 0100777u << 16;
    const std::string fresh = tmp / "new/_classic_beta_/Interface/AddOns";
    Error e = installArchive(testzip::build({toc(), exe, file("top/VelmoUI/Sub/x.lua", "x")}), fresh);
    ::umask(old);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(modeOf(fresh + "/VelmoUI/tool.sh"), 0640u);
    EXPECT_EQ(modeOf(fresh + "/VelmoUI/Sub"), 0750u);
    EXPECT_EQ(modeOf(fresh), 0750u);  // the game's missing Interface/AddOns is made
    EXPECT_EQ(modeOf(tmp / "new/_classic_beta_/Interface"), 0750u);
}

TEST_F(InstallTest, FileNamedVelmoUIStays) {
    std::string fresh = tmp / "other/AddOns";
    writeFile(fresh + "/VelmoUI", "a plain file");
    Error e = installArchive(testzip::build({toc()}), fresh);
    // The install refuses before it stages anything: the text names the path, the file keeps its
    // content and no .velmoui- folder is left.
    EXPECT_EQ(e.text(), fresh + "/VelmoUI isn't a folder; move it out of the way and try again");
    EXPECT_EQ(readFile(fresh + "/VelmoUI"), "a plain file");
    EXPECT_EQ(countWithPrefix(fresh, ".velmoui-"), 0);
}

TEST_F(InstallTest, LiveLinkIsSetAsideNotItsTarget) {
    std::string fresh = tmp / "linked/AddOns";
    writeFile(tmp / "elsewhere/VelmoUI.toc", "kept");
    makeDir(fresh);
    // The live VelmoUI is a symbolic link to a folder elsewhere. Renaming acts on the link itself,
    // so the new copy takes its place as a real folder. Following the link would overwrite or
    // remove files outside AddOns, which the "kept" check would show.
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (fresh + "/VelmoUI").c_str()), 0);
    ASSERT_FALSE(installArchive(testzip::build({toc()}), fresh));
    EXPECT_EQ(readFile(tmp / "elsewhere/VelmoUI.toc"), "kept");
    EXPECT_EQ(readFile(fresh + "/VelmoUI/VelmoUI.toc"), "## Title: Velmo UI\n");
}

namespace {
// Runs as the unprivileged user and returns both error texts in one string, so the assertions can
// stay in the test itself. The first install has to make Interface under a folder it can't write
// to; the second finds AddOns there but can't create anything in it.
std::string installAsNobody(const std::string& root) {
    Error missingParent = installArchive(testzip::build({toc()}), root + "/locked/_classic_beta_/Interface/AddOns");
    Error liveLocked = installArchive(testzip::build({toc()}), root + "/readonly/AddOns");
    return missingParent.text() + "|" + liveLocked.text();
}
} // namespace

TEST_F(InstallTest, PermissionDeniedAsAnotherUser) {
    writeFile(tmp / "locked/_classic_beta_/Wow.exe");
    writeFile(tmp / "readonly/AddOns/VelmoUI/VelmoUI.toc", "old");
    // Mode 0755 lets the other user pass through and read these folders but not write, whatever
    // umask the tests run under. That way the refusal comes from writing and not from being unable
    // to reach the path.
    ASSERT_EQ(::chmod((tmp / "locked").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((tmp / "locked/_classic_beta_").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    for (const char* d : {"readonly", "readonly/AddOns", "readonly/AddOns/VelmoUI"})
        ASSERT_EQ(::chmod((tmp / d).c_str(), 0755), 0);
    std::string got = runAsNobody(installAsNobody, tmp.path());
    // A text starting with "CHILD FAILED" means the switch of user itself went wrong, which has to
    // be told apart from a wrong answer by the install.
    ASSERT_EQ(got.rfind("CHILD FAILED", 0), std::string::npos) << got;
    EXPECT_EQ(got, noPermission + "|" + noPermission);
    EXPECT_EQ(readFile(tmp / "readonly/AddOns/VelmoUI/VelmoUI.toc"), "old");
}

TEST_F(InstallTest, ReadOnlyFileSystem) {
    std::string mnt = tmp / "ro";
    makeDir(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        FAIL() << "cannot mount a tmpfs here (" << reasonText(errno) << "); this case needs root with CAP_SYS_ADMIN";
    writeFile(mnt + "/_classic_beta_/Wow.exe");
    // The marker file must be written before this remount, since afterwards nothing can be created
    // there. The first missing folder, Interface, is then what mkdir fails on, and the expected
    // text names it.
    ASSERT_EQ(::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m"), 0) << reasonText(errno);
    Error e = installArchive(testzip::build({toc()}), mnt + "/_classic_beta_/Interface/AddOns");
    ::umount(mnt.c_str());
    EXPECT_EQ(e.text(), couldnt + "mkdir " + mnt + "/_classic_beta_/Interface: read-only file system");
}

class InstallOverHttps : public ServiceTest {
protected:
    // The second field is sent as the sha parameter. Its space, slash, ampersand and question mark
    // would change the request's meaning if they were sent as they are.
    Release release{"VelmoUI-2025-01-01-abcdef0.zip", "abcdef0123456789 /&?", "2025-01-01", {}};
    std::string addons() const { return tmp / "AddOns"; }
    void SetUp() override {
        ServiceTest::SetUp();
        makeDir(addons());
    }
};

TEST_F(InstallOverHttps, DownloadsTheReleaseArchive) {
    writeFile(tmp / "fixture/VelmoUI.toc", "## Title: Velmo UI\n");
    writeFile(tmp / "fixture/Core/init.lua", "print('hi')\n");
    svc->setArchiveFolder(tmp / "fixture");
    Error e = Install(*client, Context::background(), addons(), release);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(readTree(addons()), (Tree{{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", "## Title: Velmo UI\n"},
                                        {"VelmoUI/Core", "<dir>"}, {"VelmoUI/Core/init.lua", "print('hi')\n"}}));
    // A space becomes "+" and "/&?" becomes "%2F%26%3F", so the whole reference stays inside sha
    // and path remains a parameter of its own.
    EXPECT_EQ(svc->lastTarget(testservice::Endpoint::Archive),
              "/api/v4/projects/velmo%2Fvelmo-ui/repository/archive.zip?sha=abcdef0123456789+%2F%26%3F&path=VelmoUI");
}

TEST_F(InstallOverHttps, NetworkFailuresPassThroughUnchanged) {
    using testservice::Endpoint;
    using testservice::Fault;
    // A good archive is on offer throughout, so an install that ignored the fault would succeed
    // and leave a VelmoUI folder behind.
    writeFile(tmp / "fixture/VelmoUI.toc", "t");
    svc->setArchiveFolder(tmp / "fixture");
    struct Case { const char* name; Fault f; int status; std::string want; };
    const Case cases[] = {
        {"500", Fault::Status, 500, svc->host() + " answered 500 Internal Server Error"},
        {"429", Fault::Status, 429, svc->host() + " asks to wait a minute (too many requests), try again shortly"},
        {"over the body limit", Fault::Huge, 0, damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fault(Endpoint::Archive, c.f, c.status);
        HttpClient patient({svc->host(), caFile(), 30'000});
        // HTTP errors keep the client's own wording and do not get the "couldn't write" prefix. A
        // body over the limit is reported like a damaged download.
        EXPECT_EQ(Install(patient, Context::background(), addons(), release).text(), c.want);
        EXPECT_FALSE(fs::exists(addons() + "/VelmoUI"));
    }
    // No answer at all: the download has no overall limit, so the stall limit ends it.
    fault(Endpoint::Archive, Fault::SlowHead, 0, 10'000);
    HttpClient stalling({svc->host(), caFile(), shortLimitMs, 30'000, 1024, 1});
    // The text is checked by its start only, because the reason after the host varies, while the
    // error kind must still say Timeout after passing through Install.
    Error timeout = Install(stalling, Context::background(), addons(), release);
    EXPECT_EQ(timeout.text().rfind("can't reach " + svc->host() + ": ", 0), 0u) << timeout.text();
    EXPECT_TRUE(timeout.is(ErrorKind::Timeout));
}

TEST(QueryEscape, Rules) {
    EXPECT_EQ(queryEscape("0123456789abcdef0123456789abcdef01234567"), "0123456789abcdef0123456789abcdef01234567");
    // Letters, digits and "~.-_" stay as they are, a space turns into "+", and other bytes become
    // "%" with two upper-case hex digits. Escaping goes byte by byte, so the two UTF-8 bytes of
    // one accented letter give "%C3%A9".
    EXPECT_EQ(queryEscape("a b~c.d-e_f/+%\xC3\xA9"), "a+b~c.d-e_f%2F%2B%25%C3%A9");
}

TEST(WriteErr, PermissionOrWrapped) {  // no hint that sends a Linux player to Windows
    EXPECT_EQ(writeErr(Error::sys("open", "/x", EACCES)).text(), noPermission);
    EXPECT_EQ(writeErr(Error::sys("open", "/x", EPERM)).text(), noPermission);
    Error e = writeErr(Error::sys("mkdir", "/x", EROFS));
    EXPECT_EQ(e.text(), couldnt + "mkdir /x: read-only file system");
    // Wrapping must keep the system error as the cause, so callers can still examine errno and not
    // just the text.
    EXPECT_EQ(e.cause()->errnum(), EROFS);
}

#include "syscall_fault.h"

namespace {
// These fakes follow the system call convention of setting errno and returning -1, because the
// error text is made from errno. Their signatures must match the function pointers in sys::Calls.
ssize_t diskFull(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
int syncFails(int) {
    errno = EIO;
    return -1;
}
int renameRefused(const char*, const char*) {
    errno = EXDEV;
    return -1;
}
} // namespace

TEST_F(InstallTest, SystemCallFailuresAreReportedAndUndone) {
    struct Case {
        const char* name;
        void (*inject)(sys::Calls&);
        std::string wantPrefix;
    };
    // The cases follow the order of an install: write the staged files, sync them, then rename the
    // old copy aside. The fake rename refuses all calls, so the old copy never leaves its place
    // and there is nothing to put back.
    const Case cases[] = {
        {"disk full while unpacking", [](sys::Calls& c) { c.write = diskFull; }, couldnt + "write "},
        {"sync before the swap fails", [](sys::Calls& c) { c.syncfs = syncFails; }, couldnt + "sync "},
        {"setting the old copy aside fails", [](sys::Calls& c) { c.rename = renameRefused; }, couldnt + "rename "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each round, so a call replaced for one case does not carry over into the
        // next.
        SyscallFault fault;
        c.inject(fault.calls());
        Error e = installArchive(testzip::build({toc(), file("top/VelmoUI/a.lua", "a")}), addons);
        ASSERT_TRUE(e);
        EXPECT_EQ(e.text().rfind(c.wantPrefix, 0), 0u) << e.text();
        expectUntouched();
    }
}

namespace {
// The second rename (new copy into place) fails; the first and the put-back work.
int calls = 0;
int secondRenameFails(const char* from, const char* to) {
    // An install that replaces a copy renames twice: old copy aside, new copy in. Failing just the
    // second call leaves the folder without a live copy, the one moment when the put-back is
    // needed.
    if (++calls == 2) {
        errno = ENOSPC;
        return -1;
    }
    return ::rename(from, to);
}
} // namespace

TEST_F(InstallTest, OldCopyIsPutBackWhenTheNewOneCannotMoveIn) {
    SyscallFault fault;
    // The counter outlives a test, so it has to start from zero here or the wrong rename would
    // fail.
    calls = 0;
    fault.calls().rename = secondRenameFails;
    Error e = installArchive(testzip::build({toc()}), addons);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.text().rfind(couldnt + "rename ", 0), 0u) << e.text();
    EXPECT_EQ(calls, 3);  // aside, in (failed), back
    expectUntouched();
}

namespace {
// Counts opens made through the replaceable call table and then does the real open, so zero means
// that no file was opened that way.
int opens = 0;
int countedOpen(const char* p, int flags, mode_t mode) {
    ++opens;
    return sys::real().open(p, flags, mode);
}
// A file system with 20 MB left.
int littleRoom(const char* p, struct statvfs* out) {
    int r = ::statvfs(p, out);
    // 5000 blocks of 4096 bytes are 20,480,000 bytes, well below the 104,857,600 that the test's
    // entry declares.
    out->f_bavail = 5000;
    out->f_frsize = 4096;
    return r;
}
} // namespace

TEST_F(InstallTest, WhatTheArchiveDeclaresMustFitBeforeAnythingIsWritten) {
    SyscallFault fault;
    fault.calls().statvfs = littleRoom;
    fault.calls().open = countedOpen;
    opens = 0;
    Entry bomb = file("top/VelmoUI/a.lua", "small");
    // Only the declared size is large; the data is five bytes. The install must therefore refuse
    // on the declaration alone, before unpacking could notice that the size is wrong.
    bomb.size = 100u << 20;  // declared, as a deflate bomb would
    Error e = installArchive(testzip::build({toc(), bomb}), addons);
    EXPECT_EQ(e.text(), couldnt + "write " + addons + ": no space left on device");
    EXPECT_EQ(opens, 0);
    expectUntouched();

    // What was never kept does not count, and a small add-on fits.
    Entry skipped = bomb;
    skipped.name = "top/Other/huge.bin";
    // The same false size sits outside the add-on's folder now. It is neither added to the room
    // needed nor unpacked, so its mismatch doesn't fail the install either.
    ASSERT_FALSE(installArchive(testzip::build({toc(), skipped}), addons));
}

namespace {
std::string installDeepEntry(const std::string& addons) {
    // Adds 1500 nested one-letter folders, about 3,000 characters of path. Removal that kept a
    // descriptor open for each level would run out of them and leave the staging folder behind,
    // which the count in the returned text would show.
    std::string name = "top/VelmoUI";
    for (int i = 0; i < 1500; ++i)
        name += "/d";
    // No proof entry: the whole staging tree must go again.
    Error e = installArchive(testzip::build({file(name + "/x.lua", "x")}), addons);
    return e.text() + " | leftovers: " + std::to_string(countWithPrefix(addons, ".velmoui-"));
}
} // namespace

TEST(InstallDepth, DeepStagingFolderIsRemovedWithFewDescriptors) {
    TempDir tmp;
    makeDir(tmp / "AddOns");
    EXPECT_EQ(runWithFewDescriptors(installDeepEntry, tmp / "AddOns"), incomplete + " | leftovers: 0");
}

TEST(InstallDepth, RemovalNeverLeavesItsFileSystem) {
    TempDir tmp;
    // The mount sits inside a folder with a staging name, so recovery does try to remove that
    // tree. It has to stop at the mount point and leave the files on the other file system alone.
    const std::string mnt = tmp / "AddOns/.velmoui-new-1/VelmoUI/mnt";
    makeDir(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        FAIL() << "cannot mount a tmpfs here (" << reasonText(errno) << "); this case needs root with CAP_SYS_ADMIN";
    writeFile(mnt + "/other-file-system.txt", "kept");
    Recover(tmp / "AddOns");
    EXPECT_EQ(readFile(mnt + "/other-file-system.txt"), "kept");
    ::umount(mnt.c_str());
}

// ---- Paths holding a NUL byte: such text can come from a damaged settings file.

TEST(NulInPath, FromSettingsToInstallNothingIsTouched) {
    TempDir tmp;
    EnvGuard env;
    // Settings are kept outside home, so saving them in each round doesn't alter the tree that is
    // compared with before.
    env.set("XDG_CONFIG_HOME", tmp / "config");
    const std::string home = tmp / "home";
    const std::string game = home + "/Games/wow/_classic_beta_";
    const std::string addons = game + "/Interface/AddOns";
    writeFile(game + "/WowClassic.exe", "exe");
    writeFile(addons + "/VelmoUI/VelmoUI.toc", "installed");
    writeFile(addons + "/Other/Other.toc", "other");
    writeFile(home + "/Games/notes.txt", "notes");
    writeFile(home + "/beside.txt", "beside");
    const Tree before = readTree(home);
    const std::string zip = testzip::build({toc(), file("top/VelmoUI/a.lua", "a")});

    // A C call stops reading at the NUL, so each cut would make the path mean something shorter:
    // an empty path, home, home/Games, a name ending in "_classic_", the Interface folder, and
    // last the real AddOns folder. The last is the most telling, since a shortened path would find
    // the add-on installed there.
    const size_t cuts[] = {0, home.size(), home.size() + 6, game.size() - 5, addons.size() - 6, addons.size()};
    for (size_t at : cuts) {
        std::string p = addons;
        // Inserts the byte without replacing a character, so p is one longer than addons and the
        // rest of the path still follows the NUL.
        p.insert(at, 1, '\0');
        SCOPED_TRACE("NUL at " + std::to_string(at));
        ASSERT_FALSE(Save({p, "0123456789abcdef", "VelmoUI-2025-01-01-0123456.zip"}));
        Config cfg = LoadConfig();
        ASSERT_EQ(cfg.AddOns, p);  // kept as text, never acted on
        EXPECT_EQ(ResolveAddOns(cfg.AddOns).error().text(), "That folder doesn't exist.");
        EXPECT_FALSE(IsInstalled(cfg.AddOns));
        Recover(cfg.AddOns);
        Error e = installArchive(zip, cfg.AddOns);
        EXPECT_NE(e.text().find("isn't there any more"), std::string::npos) << e.text();
        EXPECT_EQ(readTree(home), before);
    }
}

// ---- Recovery after an install that was cut off

TEST_F(InstallTest, RecoveryPutsTheNewestSetAsideCopyBack) {
    // The stamps must be compared as numbers: as text, "999" sorts after "1700000000000000000" and
    // the older copy would be put back. A name whose ending is not a stamp is left alone, content
    // included.
    ASSERT_FALSE(fs::rename(addons + "/VelmoUI", addons + "/.velmoui-old-1700000000000000000"));
    writeFile(addons + "/.velmoui-old-999/VelmoUI.toc", "older");
    writeFile(addons + "/.velmoui-new-1700000000000000000/VelmoUI/VelmoUI.toc", "half unpacked");
    writeFile(addons + "/.velmoui-old-notastamp/keep.txt", "not ours");
    Recover(addons);
    Tree t = velmo();
    // Each erase returns 1 if the entry was there, so a sum of 2 shows that the folder and its
    // file both survived. Removing them also leaves a tree that can be compared with oldCopy.
    EXPECT_EQ(t.erase(".velmoui-old-notastamp") + t.erase(".velmoui-old-notastamp/keep.txt"), 2u);
    EXPECT_EQ(t, oldCopy);
}

// With a live copy in place, a set-aside one is only a leftover from a finished swap. It is
// removed, not put back, and so is the half-unpacked staging folder.
TEST_F(InstallTest, RecoveryLeavesALiveCopyAndRemovesLeftovers) {
    writeFile(addons + "/.velmoui-old-1700000000000000000/VelmoUI.toc", "previous");
    writeFile(addons + "/.velmoui-new-1700000000000000001/VelmoUI/VelmoUI.toc", "half unpacked");
    Recover(addons);
    expectUntouched();
}

TEST_F(InstallTest, EveryInstallRecoversFirst) {
    ASSERT_FALSE(fs::rename(addons + "/VelmoUI", addons + "/.velmoui-old-1700000000000000000"));
    // The archive is refused for lack of the proof entry, so the live copy found afterwards can
    // only have come from the recovery at the start of the install.
    Error e = installArchive(testzip::build({file("top/VelmoUI/a.lua", "a")}), addons);
    EXPECT_EQ(e.text(), incomplete);
    expectUntouched();
}

namespace {
int renameErrno = 0;
int renameFails(const char*, const char*) {
    errno = renameErrno;
    return -1;
}
// The set-aside folders of a tree, each entry byte for byte.
Tree setAside(const Tree& t) {
    Tree out;
    for (const auto& [name, content] : t)
        if (name.rfind(".velmoui-old-", 0) == 0)
            out.emplace(name, content);
    return out;
}
} // namespace

TEST_F(InstallTest, RecoveryNeverRemovesACopyItCouldNotPutBack) {
    for (int err : {ENOSPC, EDQUOT, EIO, EXDEV, EROFS, EACCES, EBUSY}) {
        SCOPED_TRACE(reasonText(err));
        // Cut off between the renames: the live copy set aside, the new one staged.
        ASSERT_FALSE(fs::rename(addons + "/VelmoUI", addons + "/.velmoui-old-1700000000000000000"));
        writeFile(addons + "/.velmoui-old-999/VelmoUI.toc", "older");
        writeFile(addons + "/.velmoui-new-1700000000000000000/VelmoUI/VelmoUI.toc", "new");
        const Tree before = setAside(readTree(addons));
        // Three entries for the newer copy (its folder, VelmoUI.toc and Old.lua) and two for the
        // older one. The check makes sure that the later comparison is not between two empty
        // trees.
        ASSERT_EQ(before.size(), 5u);
        {
            // The inner scope ends the fault, so the second Recover uses the real rename. That
            // call restores the starting state, which the next errno in the loop needs.
            SyscallFault fault;
            renameErrno = err;
            fault.calls().rename = renameFails;
            Recover(addons);
        }
        EXPECT_EQ(setAside(readTree(addons)), before);
        EXPECT_FALSE(fs::exists(addons + "/VelmoUI"));
        Recover(addons);  // once the rename works, the newest goes back and the rest goes
        expectUntouched();
    }
}

namespace {
std::string damagedIn;  // the AddOns folder whose staging folder the sync below damages
void (*damage)(const std::string& file) = nullptr;
// The sync comes when the staged files are complete and the old copy is still live. Damage done
// here, before the real sync, can therefore only be caught by a check of the staged copy between
// the sync and the first rename.
int damagingSyncfs(int fd) {
    for (const fs::Entry& e : fs::list(damagedIn))
        if (e.name.rfind(".velmoui-new-", 0) == 0)
            damage(damagedIn + "/" + e.name + "/VelmoUI/a.lua");
    return ::syncfs(fd);
}
} // namespace

TEST_F(InstallTest, AStagedCopyThatLostPartOfItselfNeverGoesLive) {
    struct Case {
        const char* name;
        void (*damage)(const std::string&);
    };
    // The file holds "new a", five bytes, and is cut to one, so its size gives it away. The other
    // two cases change whether the path exists or what kind of thing it is.
    const Case cases[] = {
        {"a file removed", [](const std::string& f) { ASSERT_EQ(::unlink(f.c_str()), 0); }},
        {"a file cut short", [](const std::string& f) { ASSERT_EQ(::truncate(f.c_str(), 1), 0); }},
        {"a file replaced by a folder",
         [](const std::string& f) { ASSERT_EQ(::unlink(f.c_str()), 0); ASSERT_EQ(::mkdir(f.c_str(), 0755), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyscallFault fault;
        damagedIn = addons;
        damage = c.damage;
        fault.calls().syncfs = damagingSyncfs;
        Error e = installArchive(testzip::build({toc(), file("top/VelmoUI/a.lua", "new a")}), addons);
        ASSERT_TRUE(e);
        EXPECT_EQ(e.text().rfind(couldnt, 0), 0u) << e.text();
        // The error must name the damaged file itself, not just report that writing failed.
        EXPECT_NE(e.text().find("/VelmoUI/a.lua"), std::string::npos) << e.text();
        expectUntouched();
    }
}

namespace {
std::string roomIn;  // the AddOns folder the file system below reports on
// Full while any of our leftovers is in roomIn, roomy once they are gone.
int fullOfLeftovers(const char* p, struct statvfs* out) {
    int r = ::statvfs(p, out);
    out->f_frsize = 4096;
    // Reports 10 blocks of 4096 bytes, 40,960 bytes, while a folder with our prefix exists, and 4
    // GiB once there is none. The count is taken anew at each call, so the answer depends on when
    // the install asks.
    out->f_bavail = countWithPrefix(roomIn, ".velmoui-") > 0 ? 10 : 1 << 20;
    return r;
}
// A file system that tells no size at all, as many FUSE file systems do.
int sizeless(const char* p, struct statvfs* out) {
    int r = ::statvfs(p, out);
    out->f_blocks = out->f_bfree = out->f_bavail = 0;
    return r;
}
} // namespace

TEST_F(InstallTest, LeftoversAreFreedBeforeTheRoomIsChecked) {
    writeFile(addons + "/.velmoui-new-1700000000000000000/VelmoUI/big.bin", std::string(1000, 'x'));
    writeFile(addons + "/.velmoui-old-1700000000000000000/VelmoUI.toc", "previous");
    SyscallFault fault;
    // Must be set before the install, because the fake statvfs counts leftovers in this folder.
    roomIn = addons;
    fault.calls().statvfs = fullOfLeftovers;
    Error e = installArchive(testzip::build({toc(), file("top/VelmoUI/a.lua", "a")}), addons);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(readFile(addons + "/VelmoUI/a.lua"), "a");
    EXPECT_EQ(countWithPrefix(addons, ".velmoui-"), 0);
}

TEST_F(InstallTest, AFileSystemThatTellsNoSizeIsNotFull) {
    SyscallFault fault;
    fault.calls().statvfs = sizeless;
    writeFile(tmp / "fresh/_classic_beta_/Wow.exe");
    // Covers an AddOns folder that exists and one that the install still has to make. Zero total
    // blocks means the size is unknown, so zero free blocks must not be read as a full disk.
    for (const std::string& into : {addons, tmp / "fresh/_classic_beta_/Interface/AddOns"}) {
        SCOPED_TRACE(into);
        Error e = installArchive(testzip::build({toc(), file("top/VelmoUI/a.lua", "a")}), into);
        ASSERT_FALSE(e) << e.text();
        EXPECT_EQ(readFile(into + "/VelmoUI/a.lua"), "a");
    }
}

// ---- One install or recovery at a time per AddOns folder, across processes

#include <csignal>
#include <sys/wait.h>

namespace {

const std::string busy = "another install into this folder is running, try again when it's done";

// Set only in the forked child. In the test process both stay -1, so pausingWrite would be a plain
// write there.
int readyFd = -1, goFd = -1;
// The child's first write tells the parent, then waits for it.
ssize_t pausingWrite(int fd, const void* data, size_t n) {
    if (readyFd >= 0) {
        char c = 1;
        (void)!::write(readyFd, &c, 1);
        ::close(readyFd);
        // Cleared so that only the first write pauses. The read that follows returns when the
        // parent closes its end of the pipe; no byte has to be sent.
        readyFd = -1;
        (void)!::read(goFd, &c, 1);
    }
    return ::write(fd, data, n);
}

// An install in a child process, stopped at its first write (its lock held,
// its staging folder begun) until it is let go or killed.
class PausedInstall {
public:
    // Returns once the child has reached its first write or has ended. If it ends without writing,
    // the pipe closes, the read gives 0 and paused() stays false, so tests check that before going
    // on.
    PausedInstall(const std::string& zip, const std::string& addons) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        // The child closes the pipe ends it doesn't use. Above all it must not hold go[1], or its
        // own copy would keep the pipe open and its wait would never end.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            readyFd = ready[1];
            goFd = go[0];
            // Changes the call table in the child's own memory, so the parent's installs keep the
            // real write. The child then leaves with _exit, which skips the destructors that would
            // otherwise delete the shared temporary folder.
            sys::calls().write = pausingWrite;
            ::_exit(installArchive(zip, addons) ? 1 : 0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char c;
        paused_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~PausedInstall() {
        // reap() sets pid_ to -1, and it is also -1 if no child was made. The check matters
        // because kill with -1 signals every process the caller has permission to signal.
        if (pid_ > 0)
            kill();
    }
    PausedInstall(const PausedInstall&) = delete;
    PausedInstall& operator=(const PausedInstall&) = delete;

    bool paused() const { return paused_; }
    // Lets the install go on; whether it ended in success.
    bool finish() {
        letGo();
        return reap() == 0;
    }
    // SIGKILL gives the install no chance to clean up, so its staging folder stays. Waiting for
    // the child afterwards makes sure that its descriptors, and the lock with them, are gone
    // before the test continues.
    void kill() {
        ::kill(pid_, SIGKILL);
        reap();
    }

private:
    void letGo() {
        if (go_ >= 0)
            ::close(go_);
        go_ = -1;
    }
    // Its exit status, waited for 30 s at most: then it is killed and the test fails.
    int reap() {
        int status = -1;
        // Polls without blocking, so a hung child can't hang the test run. A child that was ended
        // by a signal, or that had to be killed after the wait, gives 128 and so counts as a
        // failed install in finish().
        if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(30))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            ADD_FAILURE() << "the install in the child process did not end within 30 s";
            status = -1;
        }
        pid_ = -1;
        letGo();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    pid_t pid_ = -1;
    int go_ = -1;
    bool paused_ = false;
};

} // namespace

TEST_F(InstallTest, ARunningInstallIsLeftAloneByRecoveryAndAnotherInstall) {
    PausedInstall other(testzip::build({toc(), file("top/VelmoUI/a.lua", "new a")}), addons);
    ASSERT_TRUE(other.paused());
    // Taken while the child is stopped in mid-install. Since the whole tree is compared later,
    // neither the recovery nor the refused install may add or remove even a temporary file.
    const Tree during = readTree(addons);
    ASSERT_EQ(countWithPrefix(addons, ".velmoui-new-"), 1);

    Recover(addons);  // as a second window starting would
    EXPECT_EQ(readTree(addons), during);
    EXPECT_EQ(installArchive(testzip::build({toc()}), addons).text(), busy);
    EXPECT_EQ(readTree(addons), during);

    // The first install must still complete normally after the other two attempts, with its staged
    // files intact.
    ASSERT_TRUE(other.finish());
    EXPECT_EQ(readFile(addons + "/VelmoUI/a.lua"), "new a");
    EXPECT_EQ(readFile(addons + "/VelmoUI/VelmoUI.toc"), "## Title: Velmo UI\n");
    EXPECT_EQ(countWithPrefix(addons, ".velmoui-"), 0);
}

TEST_F(InstallTest, AKilledInstallLeavesNoLockBehind) {
    PausedInstall other(testzip::build({toc(), file("top/VelmoUI/a.lua", "new a")}), addons);
    ASSERT_TRUE(other.paused());
    other.kill();
    ASSERT_EQ(countWithPrefix(addons, ".velmoui-new-"), 1);
    // Recovery can take the lock because it ended with the killed process. It removes the
    // abandoned staging folder, and the old copy is still live since the child never got as far as
    // a rename.
    Recover(addons);
    expectUntouched();
    Error e = installArchive(testzip::build({toc(), file("top/VelmoUI/a.lua", "a")}), addons);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(readFile(addons + "/VelmoUI/a.lua"), "a");
}

namespace {
// ENOLCK says that locking isn't available, which is different from a lock held by someone else.
// The install goes on without one instead of answering that another install is running.
int lockFails(int, int) {
    errno = ENOLCK;
    return -1;
}
} // namespace

TEST_F(InstallTest, AFileSystemWithoutLocksStillInstalls) {
    SyscallFault fault;
    fault.calls().flock = lockFails;
    ASSERT_FALSE(installArchive(testzip::build({toc(), file("top/VelmoUI/a.lua", "a")}), addons));
    EXPECT_EQ(readFile(addons + "/VelmoUI/a.lua"), "a");
}
