// The archive download as the install sees it: progress reports while the
// body streams in, and stopping it through the context.
#include "fsops.h"
#include "install.h"
#include "noise.h"
#include "servicefixture.h"
#include "tree.h"

#include <gtest/gtest.h>

using namespace velmo;
using namespace velmo::testing;
using testservice::Endpoint;
using testservice::Fault;

// Each test sets how the archive endpoint behaves, runs an install against a folder with an old
// copy and a second add-on, then checks the reports in seen, the unpacking count and the files on
// disk.
class Download : public ServiceTest {
protected:
    Release release{"VelmoUI-2025-01-01-abcdef0.zip", "abcdef0123456789", "2025-01-01", {}};
    std::vector<Progress> seen;  // each report that differs from the one before
    int unpackings = 0;
    Context ctx;
    std::unique_ptr<HttpClient> patient;  // more time than the fixture's client, for slow builds

    void SetUp() override {
        ServiceTest::SetUp();
        patient = std::make_unique<HttpClient>(HttpSettings{svc->host(), caFile(), 30'000});
        writeFile(tmp / "fixture/VelmoUI.toc", "## Title: Velmo UI\n");
        // The noise has to stay above 6000 bytes even when gzipped, because the tests compare the
        // announced size with that number in both forms.
        writeFile(tmp / "fixture/Media/noise.bin", noise(6000));
        svc->setArchiveFolder(tmp / "fixture");
        // The live copy that a stopped install must leave as it is.
        writeFile(addons() + "/VelmoUI/VelmoUI.toc", "old toc");
        writeFile(addons() + "/Other/keep.lua", "other add-on");
    }
    std::string addons() const { return tmp / "AddOns"; }
    void slowBody(bool noLength = false, bool gzip = false) {
        svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, gzip, 15, 512, noLength});
    }
    // stopWhen decides, for each report, whether to cancel the context then.
    Error install(const std::function<bool(const Progress&)>& stopWhen = {}) {
        // The callbacks hold references to the fixture and to stopWhen, which both outlive the
        // Install call below. A repeated report is not stored, but stopWhen still sees it.
        InstallWatch watch{[&](const Progress& p) {
                               EXPECT_EQ(unpackings, 0) << "a report after unpacking began";
                               if (seen.empty() || !(seen.back() == p))
                                   seen.push_back(p);
                               // Calling an empty std::function throws, so the default argument
                               // has to be tested first.
                               if (stopWhen && stopWhen(p))
                                   ctx.cancel();
                           },
                           [&] { ++unpackings; }};
        return Install(*patient, ctx, addons(), release, watch);
    }
    // Several steps, each no smaller than the last.
    void expectSteps() {
        // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        // Once it passes, they can use seen.back() without checking for an empty list.
        ASSERT_GE(seen.size(), 4u);
        for (size_t i = 1; i < seen.size(); ++i)
            EXPECT_GE(seen[i].received, seen[i - 1].received);
    }
};

TEST_F(Download, SlowBodyReportsSeveralStepsThenInstalls) {
    // The gzip round installs over the copy that the plain round left, so the records are reset
    // but the folder is not.
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        seen.clear();
        unpackings = 0;
        slowBody(false, gzip);
        Error e = install();
        ASSERT_FALSE(e) << e.text();
        ASSERT_NO_FATAL_FAILURE(expectSteps());
        // The announced size is what arrives, counted the same way (compressed when gzip).
        EXPECT_GT(seen.back().total, 6000u);
        // The last report must reach the total exactly; a count of decompressed bytes against a
        // compressed total would miss it.
        EXPECT_EQ(seen.back().received, seen.back().total);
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
    // A total of 0 means that the size is unknown, and it has to stay 0 to the last report.
    for (const Progress& p : seen)
        EXPECT_EQ(p.total, 0u);
    EXPECT_GT(seen.back().received, 6000u);
}

TEST_F(Download, StopLeavesTheAddOnsFolderUntouched) {
    struct Case {
        const char* name;
        std::function<bool(const Progress&)> stopWhen;
        bool stopAsUnpackingBegins;
    };
    // The first case stops after 2000 of more than 6000 bytes. The second has no stopWhen and
    // cancels from the unpacking callback, when the body has already arrived.
    const Case cases[] = {
        {"mid-body", [](const Progress& p) { return p.received > 2000; }, false},
        {"as unpacking begins, before the caller let go of it", {}, true},
    };
    // One snapshot serves both cases, since each must leave the folder exactly as it found it.
    const Tree before = readTree(addons());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a context of its own, or the cancel from the first would already stop
        // the second.
        Context stop;
        seen.clear();
        unpackings = 0;
        slowBody();
        InstallWatch watch{[&](const Progress& p) {
                               seen.push_back(p);
                               if (c.stopWhen && c.stopWhen(p))
                                   stop.cancel();
                           },
                           [&] {
                               ++unpackings;
                               if (c.stopAsUnpackingBegins)
                                   stop.cancel();
                           }};
        Error e = Install(*patient, stop, addons(), release, watch);
        EXPECT_EQ(e.text(), "the download was stopped");
        EXPECT_TRUE(e.is(ErrorKind::Cancelled));
        EXPECT_EQ(unpackings, c.stopAsUnpackingBegins ? 1 : 0);
        // In the second case the whole body was received, so only a stop in mid-body can leave the
        // count short of the total.
        if (!c.stopAsUnpackingBegins) {
            EXPECT_LT(seen.back().received, seen.back().total) << "the body was read to its end";
        }
        EXPECT_EQ(readTree(addons()), before);  // no staging folder either
    }
}

TEST_F(Download, ACancelledContextStopsAHangingRequest) {
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowHead, 0, false, 10'000});
    // Cancelling before the request starts means no report may arrive, and the old toc must
    // survive.
    ctx.cancel();
    Error e = install();
    EXPECT_EQ(e.text(), "the download was stopped");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(readFile(addons() + "/VelmoUI/VelmoUI.toc"), "old toc");
}
