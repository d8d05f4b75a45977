// The archive download as the install sees it: progress reports while the
// body streams in, and stopping it through the context.
#include "fsops.h"
#include "install.h"
#include "noise.h"
#include "servicefixture.h"
#include "syscall_fault.h"
#include "tree.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace velmo;
using namespace velmo::testing;
using testservice::Endpoint;
using testservice::Fault;

// Each test gets a release to install, a local service that serves its archive, and an AddOns
// folder holding an older VelmoUI next to another add-on. Tests pick the service's behaviour for
// Endpoint::Archive, run an install, then judge it by the collected reports, the returned Error
// and the files on disk.
class Download : public ServiceTest {
protected:
    Release release{"VelmoUI-2025-01-01-abcdef0.zip", "abcdef0123456789", "2025-01-01", {}};
    std::vector<Progress> seen;  // each report that differs from the one before
    // Counts calls of the watch's second callback. The progress callback in install() expects it
    // to be 0 still, so a test that installs more than once must reset it, together with seen,
    // before each run.
    int unpackings = 0;
    // Handed to the installs that don't bring their own. Once cancelled it would also stop a later
    // install in the same test, so use a separate Context when several cases each cancel.
    Context ctx;
    std::unique_ptr<HttpClient> patient;  // more time than the fixture's client, for slow builds

    void SetUp() override {
        // The base must be set up first, since the lines below use svc, caFile() and tmp.
        ServiceTest::SetUp();
        patient = std::make_unique<HttpClient>(HttpSettings{svc->host(), caFile(), 30'000});
        writeFile(tmp / "fixture/VelmoUI.toc", "## Title: Velmo UI\n");
        // The tests expect more than 6000 bytes on the wire even with gzip, so this content has to
        // be something that hardly compresses.
        writeFile(tmp / "fixture/Media/noise.bin", noise(6000));
        svc->setArchiveFolder(tmp / "fixture");
        // The live copy that a stopped install must leave as it is.
        writeFile(addons() + "/VelmoUI/VelmoUI.toc", "old toc");
        writeFile(addons() + "/Other/keep.lua", "other add-on");
    }
    std::string addons() const { return tmp / "AddOns"; }
    // Sends the body in pieces of 512 bytes, 15 ms apart. The 6000 bytes of noise alone make 12
    // pieces, comfortably above the four reports that expectSteps() asks for.
    void slowBody(bool noLength = false, bool gzip = false) {
        svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, gzip, 15, 512, noLength});
    }
    // stopWhen decides, for each report, whether to cancel the context then.
    Error install(const std::function<bool(const Progress&)>& stopWhen = {}) {
        InstallWatch watch{[&](const Progress& p) {
                               EXPECT_EQ(unpackings, 0) << "a report after unpacking began";
                               // Equal neighbours are dropped, so the size of seen counts real
                               // steps and not repeated calls with the same numbers.
                               if (seen.empty() || !(seen.back() == p))
                                   seen.push_back(p);
                               // Asked for repeated reports too, not just for those kept in seen.
                               // The first test matters because calling an empty std::function
                               // throws.
                               if (stopWhen && stopWhen(p))
                                   ctx.cancel();
                           },
                           [&] { ++unpackings; }};
        // Uses patient, so that the spaced-out body of slowBody() doesn't run into a short overall
        // limit.
        return Install(*patient, ctx, addons(), release, watch);
    }
    // Several steps, each no smaller than the last.
    void expectSteps() {
        // A failed ASSERT leaves just this function, not the test that called it. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE, because they go on to use seen.back(), which is
        // undefined on an empty vector.
        ASSERT_GE(seen.size(), 4u);
        for (size_t i = 1; i < seen.size(); ++i)
            EXPECT_GE(seen[i].received, seen[i - 1].received);
    }
};

TEST_F(Download, SlowBodyReportsSeveralStepsThenInstalls) {
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        // install() appends to seen and adds to unpackings, so what the plain round left behind
        // would spoil the checks of the gzip round.
        seen.clear();
        unpackings = 0;
        slowBody(false, gzip);
        Error e = install();
        ASSERT_FALSE(e) << e.text();
        ASSERT_NO_FATAL_FAILURE(expectSteps());
        // The announced size is what arrives, counted the same way (compressed when gzip).
        EXPECT_GT(seen.back().total, 6000u);
        EXPECT_EQ(seen.back().received, seen.back().total);
        // The total has to be known from the first report on and stay the same; a total that
        // changed on the way would make a progress bar jump.
        for (const Progress& p : seen)
            EXPECT_EQ(p.total, seen.back().total);
        EXPECT_EQ(unpackings, 1);
        EXPECT_EQ(readFile(addons() + "/VelmoUI/Media/noise.bin").size(), 6000u);
    }
}

TEST_F(Download, BodyWithoutALengthReportsBytesOnly) {
    slowBody(true);
    Error e = install();
    ASSERT_FALSE(e) << e.text();
    ASSERT_NO_FATAL_FAILURE(expectSteps());
    // A total of 0 is how a report says that the size is unknown. The received count still has to
    // grow and end above the 6000 bytes of noise.
    for (const Progress& p : seen)
        EXPECT_EQ(p.total, 0u);
    EXPECT_GT(seen.back().received, 6000u);
}

TEST_F(Download, StopLeavesTheAddOnsFolderUntouched) {
    struct Case {
        const char* name;
        // Cancels from within the progress callback when it returns true; left empty, no report
        // cancels.
        std::function<bool(const Progress&)> stopWhen;
        // Cancels from within the second callback instead, the last moment at which the install
        // can still be stopped before it changes anything.
        bool stopAsUnpackingBegins;
    };
    const Case cases[] = {
        {"mid-body", [](const Progress& p) { return p.received > 2000; }, false},
        {"as unpacking begins, before the caller let go of it", {}, true},
    };
    // Taken once, before both cases. Since neither may change the folder, the same snapshot serves
    // for each comparison.
    const Tree before = readTree(addons());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each case; with a shared one, the second install would start out
        // already cancelled by the first.
        Context stop;
        seen.clear();
        unpackings = 0;
        // Four pieces make 2048 bytes, so the mid-body case cancels at about the fourth of twelve
        // or more and there is plenty of body left to skip.
        slowBody();
        // Built by hand because install() is tied to ctx, while these cases cancel the local
        // context.
        InstallWatch watch{[&](const Progress& p) {
                               seen.push_back(p);
                               if (c.stopWhen && c.stopWhen(p))
                                   stop.cancel();
                           },
                           [&] {
                               // Counted before cancelling, so the check below can tell that the
                               // stop came from this callback and not from an earlier point.
                               ++unpackings;
                               if (c.stopAsUnpackingBegins)
                                   stop.cancel();
                           }};
        Error e = Install(*patient, stop, addons(), release, watch);
        EXPECT_EQ(e.text(), "the download was stopped");
        EXPECT_TRUE(e.is(ErrorKind::Cancelled));
        EXPECT_EQ(unpackings, c.stopAsUnpackingBegins ? 1 : 0);
        // The other case has received its whole body by the time it stops, so a shortfall can be
        // expected just for the stop in mid-body.
        if (!c.stopAsUnpackingBegins) {
            EXPECT_LT(seen.back().received, seen.back().total) << "the body was read to its end";
        }
        EXPECT_EQ(readTree(addons()), before);  // no staging folder either
    }
}

TEST_F(Download, ACancelledContextStopsAHangingRequest) {
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowHead, 0, false, 10'000});
    // Cancelled before the install starts, so the result doesn't depend on timing. The text must
    // be that of a stop, not of a timeout, and no report may come since no body arrived.
    ctx.cancel();
    Error e = install();
    EXPECT_EQ(e.text(), "the download was stopped");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(readFile(addons() + "/VelmoUI/VelmoUI.toc"), "old toc");
}

// The link as players have it: slow, stalled, broken, damaged, and archives
// of any size. Each ends in the sentence the player reads, and a failure
// leaves the AddOns folder as it was.
class SlowLink : public Download {
protected:
    // A short overall limit for small answers and a one-second stall limit,
    // so that a download which outlives the first and never meets the second
    // shows that only a stall ends it.
    static constexpr long answerLimitMs = 300;
    // Returns a new client on each call. The 300 ms is the overall limit for small answers and the
    // final 1 is the stall limit in seconds; an archive download must be bound by the second and
    // not by the first.
    HttpClient link() const { return HttpClient({svc->host(), caFile(), answerLimitMs, 30'000, 1024, 1}); }
    // Passes no watch, so seen and unpackings stay as they were in tests that go through here.
    Error installWith(const HttpClient& c) { return Install(c, ctx, addons(), release); }
    std::string host() const { return svc->host(); }
};

TEST_F(SlowLink, ASlowButSteadyBodyOutlivesAnyOverallLimitAndInstalls) {
    // 96 pieces of 2 KiB, 25 ms apart: about 80 kB/s, far above the stall
    // rate, and at least 2.4 s of body, eight times the overall limit.
    writeFile(tmp / "fixture/Media/noise.bin", noise(192 * 1024));
    // Set again because the noise file has grown since SetUp() first handed over this folder.
    svc->setArchiveFolder(tmp / "fixture");
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, false, 25, 2048});
    HttpClient c = link();
    auto t0 = std::chrono::steady_clock::now();
    Error e = installWith(c);
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(e) << e.text();
    // Guards the test itself: had the body come within 300 ms, a successful install would prove
    // nothing about the overall limit.
    ASSERT_GT(took, std::chrono::milliseconds(answerLimitMs)) << "the case did not outlive the overall limit";
    EXPECT_EQ(readFile(addons() + "/VelmoUI/Media/noise.bin").size(), 192u * 1024);
    // Staging folders in AddOns start with this prefix, so a count of 0 means that the install
    // cleaned up after itself.
    EXPECT_EQ(countWithPrefix(addons(), ".velmoui-"), 0);
}

TEST_F(SlowLink, EachFaultEndsInItsOwnSentenceWithNothingChanged) {
    struct Case {
        const char* name;
        Fault fault;
        std::string want;
        // True where the error must also be of kind Timeout, which here is the stall; a broken
        // connection or a damaged body must not count as one.
        bool timeout = false;
        // The HTTP status to answer with. 0 marks the cases that fail in the transfer itself, and
        // the check of the cause relies on that.
        int status = 0;
        std::string retryAfter = {};
    };
    // The expected sentences include the host, which is known only at run time. In the last case
    // the header's 86400 seconds are 86400 / 3600 = 24 hours in the text.
    const Case cases[] = {
        {"the body stalls", Fault::Stall, "the connection to " + host() + " stalled, try again", true},
        {"the connection is reset mid-body", Fault::Reset, "the connection to " + host() + " broke off, try again"},
        {"the connection closes mid-body", Fault::Cut, "the connection to " + host() + " broke off, try again"},
        {"the encoding is damaged", Fault::BadEncoding, host() + " sent a damaged answer, try again"},
        {"a long Retry-After", Fault::Status,
         host() + " asks to wait 24 hours (too many requests), try again after that", false, 429, "86400"},
    };
    writeFile(tmp / "fixture/Media/noise.bin", noise(256 * 1024));
    svc->setArchiveFolder(tmp / "fixture");
    const Tree before = readTree(addons());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the defaults in each round, so the status and Retry-After of one case can't
        // leak into another.
        testservice::Behaviour b;
        b.fault = c.fault;
        b.status = c.status;
        b.retryAfter = c.retryAfter;
        svc->setBehaviour(Endpoint::Archive, b);
        Error e = installWith(link());
        EXPECT_EQ(e.text(), c.want);
        EXPECT_EQ(e.is(ErrorKind::Timeout), c.timeout);
        // A failed transfer must carry the underlying error along. The 429 is a complete answer
        // that arrived as sent, so no cause is asked of it.
        if (c.status == 0) {
            EXPECT_NE(e.cause(), nullptr) << "the library's words stay inside as the cause";
        }
        EXPECT_EQ(readTree(addons()), before);
    }
}

TEST_F(SlowLink, ALongRetryAfterIsKeptWithTheError) {
    testservice::Behaviour b;
    b.fault = Fault::Status;
    b.status = 429;
    b.retryAfter = "86400";
    svc->setBehaviour(Endpoint::Archive, b);
    Error e = installWith(link());
    EXPECT_TRUE(e.is(ErrorKind::RateLimited));
    // The sentence for the player speaks of hours, but callers that schedule a retry get the exact
    // number of seconds.
    EXPECT_EQ(e.waitSeconds(), 86400);
}

namespace {
// A file system without unnamed files (FAT, exFAT, NTFS).
int noUnnamedFiles(const char* path, int flags, mode_t mode) {
    // The whole mask has to match: on Linux O_TMPFILE contains the O_DIRECTORY bit, so a test for
    // any common bit would also refuse plain opens of folders.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return sys::real().open(path, flags, mode);
}

// Where the archive is being written, and its size so far: an open unnamed
// file in the AddOns folder, or the staging folder's archive file.
struct BeingWritten {
    std::string where;
    uint64_t size = 0;
};
std::optional<BeingWritten> archiveBeingWritten(const std::string& addons) {
    // Linux shows an unnamed file among the process's descriptors as a link to "<folder>/#<number>
    // (deleted)", which is the one place where such a file can be found by path.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Descriptors may close while the listing runs. With an error code, read_symlink reports
        // that instead of throwing, and the entry is skipped.
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        struct stat st;
        if (!ec && target.starts_with(addons + "/#") && target.ends_with(" (deleted)") &&
            ::stat(fd.path().c_str(), &st) == 0)
            return BeingWritten{"unnamed", static_cast<uint64_t>(st.st_size)};
    }
    // Reached when no unnamed file was found. A staging folder whose archive.zip can't be measured
    // yields an error Result, which is false, so the search moves on.
    for (const fs::Entry& e : fs::list(addons))
        if (e.name.starts_with(".velmoui-new-"))
            if (Result<uint64_t> size = fs::fileSize(addons + "/" + e.name + "/archive.zip"))
                return BeingWritten{"staging", size.value()};
    return std::nullopt;
}
} // namespace

TEST_F(SlowLink, AnArchiveLargerThanTheOldMemoryBoundStreamsToDiskAndInstalls) {
    // 70 MB of stored content: more than any answer kept in memory may hold.
    svc->setBehaviour(Endpoint::Archive, {Fault::Large});
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "a file system without unnamed files");
        SyscallFault fault;
        if (!unnamed)
            fault.calls().open = noUnnamedFiles;
        std::optional<BeingWritten> seenWritten;
        InstallWatch watch{[&](const Progress& p) {
                               // Looks from the first report above bodyLimit on, and again at
                               // later ones until a file is found; after that the scan of
                               // descriptors is not repeated.
                               if (!seenWritten && p.received > bodyLimit)
                                   seenWritten = archiveBeingWritten(addons());
                           },
                           {}};
        Error e = Install(*patient, ctx, addons(), release, watch);
        ASSERT_FALSE(e) << e.text();
        ASSERT_TRUE(seenWritten) << "the body did not go to a file on the AddOns folder's disk";
        EXPECT_EQ(seenWritten->where, unnamed ? "unnamed" : "staging");
        // Half the bound is enough: bytes already reported as received may still sit in a buffer
        // and not be in the file yet.
        EXPECT_GT(seenWritten->size, bodyLimit / 2);
        Result<uint64_t> size = fs::fileSize(addons() + "/VelmoUI/Media/padding.bin");
        ASSERT_TRUE(size) << size.error().text();
        EXPECT_EQ(size.value(), 70'000'000u);
        EXPECT_EQ(countWithPrefix(addons(), ".velmoui-"), 0);
    }
}

TEST_F(SlowLink, AnArchiveOverTheLimitIsRefusedAnnouncedOrGrowing) {
    HttpSettings small{svc->host(), caFile(), answerLimitMs, 30'000, 1024, 30};
    // The body of 3'000'000 bytes is three times this limit, so it is over it with or without
    // gzip, as noise hardly shrinks.
    small.downloadLimit = 1'000'000;
    const HttpClient c(small);
    const std::string tooLarge = "the add-on's archive is larger than this installer accepts (more than 1.0 MB)";
    svc->setArchiveBody(noise(3'000'000));
    const Tree before = readTree(addons());
    struct Case {
        const char* name;
        testservice::Behaviour b;
    };
    // The first two can be refused from the announced length. The third has none, so the limit
    // must be noticed while counting: pieces of 64 KiB cross 1'000'000 with the 16th, at 1'048'576
    // bytes.
    const Case cases[] = {
        {"announced", {Fault::None}},
        {"announced, gzip", {Fault::None, 0, true}},
        {"growing, without a length", {Fault::SlowBody, 0, false, 1, 64 * 1024, true}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        svc->setBehaviour(Endpoint::Archive, k.b);
        seen.clear();
        InstallWatch watch{[&](const Progress& p) { seen.push_back(p); }, {}};
        Error e = Install(c, ctx, addons(), release, watch);
        EXPECT_EQ(e.text(), tooLarge);
        // The margin of 100'000 admits the piece that crosses the limit (1'048'576) but not one
        // more (1'114'112).
        for (const Progress& p : seen)
            EXPECT_LE(p.received, 1'100'000u) << "read on past the limit";
        EXPECT_EQ(readTree(addons()), before);
    }
}

namespace {
// The file system has 20 MB free when the folder is checked, room for the
// smallest add-on; then, as the download runs, something else fills it to 2 MB.
std::atomic<int> statvfsCalls{0};
int twoMegabytesFreeOnceItStarts(const char* path, struct statvfs* out) {
    int r = ::statvfs(path, out);
    // f_bavail counts blocks of f_frsize bytes, hence the division: with blocks of 4096, the first
    // call reports 4882 of them and later calls 488. The postfix increment lets just the first
    // call see 0.
    out->f_bavail = (statvfsCalls++ == 0 ? 20'000'000 : 2'000'000) / out->f_frsize;
    return r;
}
} // namespace

TEST_F(SlowLink, AnArchiveLargerThanTheFreeSpaceIsRefusedBeforeItsBody) {
    svc->setArchiveBody(noise(3'000'000));
    const Tree before = readTree(addons());
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "growing, without a length");
        svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, false, 1, 64 * 1024, !announced});
        seen.clear();
        InstallWatch watch{[&](const Progress& p) { seen.push_back(p); }, {}};
        SyscallFault fault;
        // Has to go back to 0 before each install; otherwise the second round would find 2 MB at
        // the folder check already and not get as far as the download.
        statvfsCalls = 0;
        fault.calls().statvfs = twoMegabytesFreeOnceItStarts;
        Error e = Install(*patient, ctx, addons(), release, watch);
        EXPECT_EQ(e.text(), "couldn't write to the AddOns folder: write " + addons() + ": no space left on device");
        // An announced size can be refused at once, so at most three pieces (196'608 bytes) may
        // slip in. Without one, reading may go on until the 2'000'000 free bytes are used up.
        for (const Progress& p : seen)
            EXPECT_LE(p.received, announced ? 200'000u : 2'000'000u) << "read on past the free space";
        EXPECT_EQ(readTree(addons()), before);
    }
}
