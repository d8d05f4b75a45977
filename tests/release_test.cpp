/*
 * Checks how the service's commit list becomes a release, and how each way a request can fail
 * becomes a sentence, an error kind and sometimes a wait. The first tests hand literal text to the
 * pure functions. The Feed and Get fixtures then share one local test service and its client: a
 * test sets the fault an endpoint is to show, sends the request and reads the outcome from the
 * Result, so the fault has to be set before the call. The last test works on files alone and
 * checks the note that keeps a requested wait between calls.
 */
#include "envguard.h"
#include "proxy.h"
#include "release.h"
#include "servicefixture.h"
#include "wait_note.h"

#include <condition_variable>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace velmo;
using namespace velmo::testing;
using testservice::Endpoint;
using testservice::Fault;

// The prefix and suffix are matched by exact case, and the dot goes in only where byte 10 is a
// dash with something after it. "2025-abcdefg" has 12 bytes but an f at byte 10, so it stays as it
// is.
TEST(ReleaseName, DisplayForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"VelmoUI-2025-03-14-1a2b3c4.zip", "2025-03-14 \xC2\xB7 1a2b3c4"},
        {"", ""},
        {"VelmoUI-", ""},
        {".zip", ""},
        {"VelmoUI-2025-abcdefg.zip", "2025-abcdefg"},
        {"2025-03-14-1a2b3c4.zip", "2025-03-14 \xC2\xB7 1a2b3c4"},
        {"2025-03-14-", "2025-03-14-"},  // 11 bytes: too short for the separator
        {"2025-03-14-1", "2025-03-14 \xC2\xB7 1"},
        {"velmoui-2025-03-14-1a2b3c4.ZIP", "velmoui-2025-03-14-1a2b3c4.ZIP"},
    };
    for (auto [in, want] : cases)
        EXPECT_EQ(ReleaseName(in), want) << in;
}

// The expected file name counts only where ok is true; the refused bodies all share one sentence,
// held in the test.
struct CommitsCase {
    const char* name;
    std::string body;
    bool ok;
    std::string file;
};

// The release is named from the first entry: ten bytes of its date and seven of its id, so
// "2025-03-14T10:00:00Z" and "1234567" give VelmoUI-2025-03-14-1234567.zip. A missing date leaves
// its place empty, hence the double dash in one case. Later entries still matter: a number as id
// or a string in place of an object refuses the whole list, while a null entry is let through.
TEST(ReleaseFromCommits, DecodingAndAcceptance) {
    const std::string bad = "h sent commit info this installer doesn't understand";
    const CommitsCase cases[] = {
        {"empty array", "[]", false, ""},
        {"null", "null", false, ""},
        {"object", R"({"id":"1234567"})", false, ""},
        {"bad syntax", R"([{"id":"1234567"})", false, ""},
        {"six-character id", R"([{"id":"123456","committed_date":"2025-03-14T10:00:00Z"}])", false, ""},
        {"seven-character id", R"([{"id":"1234567","committed_date":"2025-03-14T10:00:00Z"}])", true,
         "VelmoUI-2025-03-14-1234567.zip"},
        {"number id after the first", R"([{"id":"1234567890"},{"id":5}])", false, ""},
        {"short date", R"([{"id":"abcdef0123","committed_date":"2025"}])", true, "VelmoUI-2025-abcdef0.zip"},
        {"names in other cases, null entry", R"([{"ID":"abcdef0123","Committed_Date":"2025-01-02x"},null])", true,
         "VelmoUI-2025-01-02-abcdef0.zip"},
        {"null title is fine", R"([{"id":"abcdef0123","title":null}])", true, "VelmoUI--abcdef0.zip"},
        {"entry of the wrong kind", R"([{"id":"abcdef0123"},"x"])", false, ""},
    };
    for (const CommitsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Release> r = releaseFromCommits(c.body, "h");
        // A mismatch has to end the test here, or the branch below could read a release out of a
        // failed result.
        ASSERT_EQ(r.ok(), c.ok) << r.error().text();
        if (c.ok)
            EXPECT_EQ(r->File, c.file);
        else
            EXPECT_EQ(r.error().text(), bad);
    }
}

TEST(ReleaseFromCommits, OnlyTheFirstHundredEntriesAreDecoded) {
    // The closing bracket is left off so that the same thousand entries can be ended in three ways
    // below.
    std::string list = "[";
    // Counting from 1000 keeps each id at ten characters, above the minimum of seven. The
    // hundredth entry has i = 99 and so the id abcdef1099, which is the last one kept.
    for (int i = 0; i < 1000; ++i)
        list += std::string(i ? "," : "") + R"({"id":"abcdef)" + std::to_string(1000 + i) + R"(","title":"t"})";
    Result<Release> r = releaseFromCommits(list + "]", "h");
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->Changes.size(), 100u);
    EXPECT_EQ(r->Changes.back().Commit, "abcdef1099");

    // Past the hundredth entry nothing is judged but the syntax.
    r = releaseFromCommits(list + R"(,{"id":5}])", "h");
    // The same number as an id refuses a list in the table above; here it stands at place 1001 and
    // is passed over.
    EXPECT_TRUE(r) << r.error().text();
    // A missing value is broken JSON, so the text is still parsed to its end after the hundredth
    // entry.
    EXPECT_FALSE(releaseFromCommits(list + R"(,{"id":}])", "h"));
}

class Feed : public ServiceTest {};

TEST_F(Feed, HundredChangesInOrder) {
    std::vector<testservice::Commit> commits;
    // Starts as an error, so a helper that stores nothing can't pass for a fetched release.
    Result<Release> r = Error("not fetched");
    // A fatal failure inside a helper returns from the helper only; this wrapper stops the test
    // too, before the empty list is indexed below.
    ASSERT_NO_FATAL_FAILURE(fetchHundredChanges(commits, r));
    EXPECT_EQ(r->Commit, commits[0].id);
    EXPECT_EQ(r->Date, commits[0].date);
    EXPECT_EQ(r->File, "VelmoUI-" + commits[0].date.substr(0, 10) + "-" + commits[0].id.substr(0, 7) + ".zip");
    EXPECT_EQ(svc->lastTarget(Endpoint::Commits),
              "/api/v4/projects/velmo%2Fvelmo-ui/repository/commits?ref_name=main&path=VelmoUI&per_page=100");
    // Asks caches on the way to check with the service before they answer, so a new release isn't
    // hidden by an old list.
    EXPECT_EQ(svc->lastHeader(Endpoint::Commits, "Cache-Control"), "no-cache");
}

// 204 counts as success in HTTP but brings no list, so it is reported like the error answers. A
// 429 that names no time gets the sentence about a minute.
TEST_F(Feed, StatusAnswers) {
    const std::pair<int, std::string> cases[] = {
        {429, " asks to wait a minute (too many requests), try again shortly"},
        {204, " answered 204 No Content"},
        {404, " answered 404 Not Found"},
        {500, " answered 500 Internal Server Error"},
    };
    for (const auto& [code, suffix] : cases) {
        fault(Endpoint::Commits, Fault::Status, code);
        Result<Release> r = FetchRelease(*client, Context::background());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), svc->host() + suffix);
    }
}

// Retry-After may hold seconds or a date. Minutes are rounded up, and from 120 of them on the text
// speaks of hours: 61 seconds read as 2 minutes, 7140 as 119 minutes, and 7199 round up to 120
// minutes and so read as 2 hours. A value of 0 or one that can't be read gives no wait, only the
// general sentence.
TEST_F(Feed, RetryAfterSaysHowLongTheServiceAsked) {
    char inTwoHours[64];
    // 7170 seconds round up to 120 minutes, shown as 2 hours. The half minute of slack keeps that
    // text the same when a few seconds pass before the answer is read.
    time_t later = std::time(nullptr) + 2 * 3600 - 30;
    // HTTP dates are in GMT with English day and month names, which %a and %b give in the C
    // locale.
    std::strftime(inTwoHours, sizeof inTwoHours, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&later));
    const std::string asks = svc->host() + " asks to wait ";
    const std::string after = " (too many requests), try again after that";
    struct Case {
        std::string value;
        std::string want;
        // -1 marks the date, whose remaining seconds depend on the clock and are compared with a
        // margin.
        long long seconds;
    };
    const Case cases[] = {
        {"300", asks + "5 minutes" + after, 300},
        {"61", asks + "2 minutes" + after, 61},
        {"1", asks + "1 minute" + after, 1},
        {"7140", asks + "119 minutes" + after, 7140},
        {"7199", asks + "2 hours" + after, 7199},
        {"86400", asks + "24 hours" + after, 86400},
        {inTwoHours, asks + "2 hours" + after, -1},
        {"99999999999", asks + "168 hours" + after, 7 * 24 * 3600},  // a week at most
        {"soon", svc->host() + " asks to wait a minute (too many requests), try again shortly", 0},
        {"0", svc->host() + " asks to wait a minute (too many requests), try again shortly", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        testservice::Behaviour b;
        b.fault = Fault::Status;
        b.status = 429;
        b.retryAfter = c.value;
        svc->setBehaviour(Endpoint::Commits, b);
        Result<Release> r = FetchRelease(*client, Context::background());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.want);
        // The kind holds in each case, also where the header is unusable and the wait is 0.
        EXPECT_TRUE(r.error().is(ErrorKind::RateLimited));
        if (c.seconds >= 0) {
            EXPECT_EQ(r.error().waitSeconds(), c.seconds);
        } else {
            // Time goes on between writing the date and reading it, so a few seconds may be
            // missing.
            EXPECT_NEAR(r.error().waitSeconds(), 2 * 3600 - 30, 5);
        }
    }
}

// In these cases the service was reached, so the sentence says what went wrong with its answer and
// doesn't begin with "can't reach".
TEST_F(Feed, ABrokenDamagedOrUnsafeAnswerGetsItsOwnSentence) {
    svc->setCommits(testservice::Service::sampleCommits(100));  // a body long enough to break off in
    struct Case {
        const char* name;
        Fault fault;
        std::string want;
    };
    const Case cases[] = {
        {"reset mid-body", Fault::Reset, "the connection to " + svc->host() + " broke off, try again"},
        {"closed mid-body", Fault::Cut, "the connection to " + svc->host() + " broke off, try again"},
        {"bad encoding", Fault::BadEncoding, svc->host() + " sent a damaged answer, try again"},
        {"redirect to plain http", Fault::RedirectHttp,
         svc->host() + " sent the installer to an unsafe address, try again later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fault(Endpoint::Commits, c.fault);
        Result<Release> r = FetchRelease(*client, Context::background());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.want);
        // This has to be an ASSERT, since the next line follows the pointer.
        ASSERT_NE(r.error().cause(), nullptr) << "the library's words stay inside as the cause";
        EXPECT_FALSE(r.error().cause()->text().empty());
    }
}

TEST_F(Feed, GzipBodyIsDecoded) {
    fault(Endpoint::Commits, Fault::None, 0, 0, true);
    Result<Release> r = FetchRelease(*client, Context::background());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->Changes.size(), 3u);
    // A decoded body alone doesn't show that the client offered gzip, so the request's header is
    // looked at too.
    EXPECT_NE(svc->lastHeader(Endpoint::Commits, "Accept-Encoding").find("gzip"), std::string::npos);
}

// A single redirect is followed; a loop of them, or one to plain http, ends in an error in the
// tests beside this one.
TEST_F(Feed, FollowsARedirect) {
    fault(Endpoint::Commits, Fault::Redirect);
    EXPECT_TRUE(FetchRelease(*client, Context::background()));
}

// Both cases share the opening words, and what follows them is left open. Only the slow head may
// count as a timeout; the loop must not.
TEST_F(Feed, UnreachableServiceIsWrappedWithItsCause) {
    struct Case { const char* name; Fault f; };
    for (Case c : {Case{"slow head", Fault::SlowHead}, Case{"redirect loop", Fault::RedirectLoop}}) {
        SCOPED_TRACE(c.name);
        fault(Endpoint::Commits, c.f, 0, 10'000);
        Result<Release> r = FetchRelease(*client, Context::background());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text().rfind("can't reach " + svc->host() + ": ", 0), 0u) << r.error().text();
        EXPECT_EQ(r.error().is(ErrorKind::Timeout), c.f == Fault::SlowHead) << r.error().text();
    }
}

TEST_F(Feed, UntrustedCertificateIsRefused) {
    // This client isn't given caFile(), so nothing it trusts vouches for the test service's
    // certificate.
    HttpClient systemTrust({svc->host(), "", shortLimitMs});
    Result<Release> r = FetchRelease(systemTrust, Context::background());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind("can't reach " + svc->host() + ": ", 0), 0u) << r.error().text();
    // The TLS handshake fails before any HTTP is sent, so the service must not have counted a
    // request.
    EXPECT_EQ(svc->requests(Endpoint::Commits), 0);
}

TEST_F(Feed, NothingListening) {
    // Taken before the service stops, because the expected sentence still needs it afterwards.
    std::string host = svc->host();
    svc->stop();
    Result<Release> r = FetchRelease(*client, Context::background());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind("can't reach " + host + ": ", 0), 0u) << r.error().text();
}

// The context is cancelled before the request begins. The slow head makes sure that a client which
// ignored this would end in a timeout or a late answer, not in the sentence expected here.
TEST_F(Feed, CancelledContextStopsTheRequest) {
    fault(Endpoint::Commits, Fault::SlowHead, 0, 10'000);
    Context ctx;
    ctx.cancel();
    Result<Release> r = FetchRelease(*client, ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "the check for updates was stopped");
    // Stopped by the context, not by the client's own time limit.
    EXPECT_TRUE(r.error().is(ErrorKind::Cancelled)) << r.error().text();
    EXPECT_FALSE(r.error().is(ErrorKind::Timeout)) << r.error().text();
}

// A failure of the proxy must read as a service that can't be reached, never as an answer the
// service gave. Once the tunnel stands, the service's own status decides, as without a proxy.
TEST_F(Feed, ThroughAProxyOnlyTheServicesAnswerIsJudged) {
    testservice::ConnectProxy proxy;
    proxy.start();
    EnvGuard env;
    // Settings of the machine that runs the test could exempt the service's address or name
    // another proxy.
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTPS_PROXY"})
        env.unset(name);
    env.set("https_proxy", proxy.url());
    using testservice::ProxyMode;
    const std::string unreachable = "can't reach " + svc->host() + ": ";
    struct Case {
        const char* name;
        ProxyMode mode;
        int status;     // the service's answer; 0: none
        std::string want;  // exact, or a prefix when it ends in ": "
        bool timeout;
    };
    const Case cases[] = {
        {"proxy refuses", ProxyMode::Refuse, 0, unreachable, false},
        {"proxy silent", ProxyMode::Silent, 0, unreachable, true},
        {"proxy silent after the tunnel opens", ProxyMode::SilentTunnel, 0, unreachable, true},
        {"no TLS behind the proxy", ProxyMode::NotTls, 0, unreachable, false},
        {"service 200", ProxyMode::Tunnel, 200, "", false},
        {"service 404", ProxyMode::Tunnel, 404, svc->host() + " answered 404 Not Found", false},
        {"service 429", ProxyMode::Tunnel, 429,
         svc->host() + " asks to wait a minute (too many requests), try again shortly", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.setMode(c.mode);
        fault(Endpoint::Commits, c.status == 200 ? Fault::None : Fault::Status, c.status);
        // One proxy serves all cases, so the count is compared with the one before. Without this
        // check a request that went straight to the service would pass the 200, 404 and 429 cases
        // and prove nothing.
        int connectsBefore = proxy.connects();
        Result<Release> r = FetchRelease(*client, Context::background());
        EXPECT_GT(proxy.connects(), connectsBefore) << "the request did not go through the proxy";
        if (c.want.empty()) {
            EXPECT_TRUE(r) << r.error().text();
            continue;
        }
        ASSERT_FALSE(r);
        // Only the "can't reach" prefix ends in a space; full sentences are compared whole. The
        // empty text was dealt with above, as back() needs at least one character.
        if (c.want.back() == ' ')
            EXPECT_EQ(r.error().text().rfind(c.want, 0), 0u) << r.error().text();
        else
            EXPECT_EQ(r.error().text(), c.want);
        EXPECT_EQ(r.error().is(ErrorKind::Timeout), c.timeout) << r.error().text();
    }
    proxy.stop();
}

// Calls the client's get() directly, so its results are seen without FetchRelease in between.
class Get : public ServiceTest {
protected:
    std::string archiveUrl() const { return client->url("/api/v4/projects/velmo%2Fvelmo-ui/repository/archive.zip?sha=x"); }
};

// A body that is too long counts as success, so a caller that gets exactly bodyLimit bytes can't
// take it for complete. With gzip the limit applies to the decoded bytes.
TEST_F(Get, BodyIsCutAtTheLimitWithoutError) {
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        fault(Endpoint::Archive, Fault::Huge, 0, 0, gzip);
        // Thirty seconds in place of the fixture's short limit, so that a huge body is ended by
        // its size and not by the time.
        HttpClient patient({svc->host(), caFile(), 30'000});
        Result<std::string> r = patient.get(Context::background(), archiveUrl());
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->size(), bodyLimit);
    }
}

// The head has arrived by the time these fail, so the text must not say that the service can't be
// reached. A slow body is still a timeout; a connection that closes early is not.
TEST_F(Get, BodyReadFailuresAreTheClientsOwnError) {
    fault(Endpoint::Archive, Fault::SlowBody, 0, 400);
    svc->setArchiveBody(std::string(4096, 'z'));
    Result<std::string> slow = client->get(Context::background(), archiveUrl());
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().is(ErrorKind::Timeout)) << slow.error().text();
    EXPECT_EQ(slow.error().text().find("can't reach"), std::string::npos) << slow.error().text();

    fault(Endpoint::Archive, Fault::Cut);
    Result<std::string> cut = client->get(Context::background(), archiveUrl());
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text().find("can't reach"), std::string::npos) << cut.error().text();
    EXPECT_FALSE(cut.error().is(ErrorKind::Timeout));
}

TEST_F(Get, AnErrorAnswerIsNotReadOn) {
    // The service answers 500 and then never sends the body it promised. The
    // client's own limit is far off; a watchdog cancels the request if the
    // client waits for that body, which the test then reports.
    fault(Endpoint::Archive, Fault::StalledStatus, 500);
    // Ten minutes, so the watchdog's sixty seconds always run out first.
    HttpClient patient({svc->host(), caFile(), 600'000});
    Context ctx;
    std::mutex mu;
    std::condition_variable done;
    bool returned = false, watchdogFired = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lk(mu);
        // False means that the time ran out with the request still under way. The condition is
        // checked before waiting too, so a request that returns before this thread gets here isn't
        // missed.
        if (!done.wait_for(lk, std::chrono::seconds(60), [&] { return returned; })) {
            watchdogFired = true;
            ctx.cancel();
        }
    });
    // No ASSERT may stand between the thread's start and its join(): leaving the test with the
    // thread unjoined would end the whole program.
    Result<std::string> r = patient.get(ctx, archiveUrl());
    {
        std::lock_guard<std::mutex> lk(mu);
        // Set under the lock, so the change can't fall between the watchdog's check and its going
        // to sleep, where the notification would be lost.
        returned = true;
    }
    done.notify_all();
    watchdog.join();
    // Read without the lock, which is fine only because join() has already ended the thread that
    // writes it.
    EXPECT_FALSE(watchdogFired) << "the client waited for the body of an error answer";
    EXPECT_EQ(r.error().text(), svc->host() + " answered 500 Internal Server Error");
}

// The host has a space in it and the port is above 65535, the highest there is. The address is at
// fault, so the text must not blame the service.
TEST_F(Get, MalformedUrlIsTheClientsOwnError) {
    Result<std::string> r = client->get(Context::background(), "https://exa mple.invalid:99999/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().find("can't reach"), std::string::npos) << r.error().text();
}

TEST_F(Get, PlainHttpIsRefused) {
    Result<std::string> r = client->get(Context::background(), "http://" + svc->host() + "/x");
    ASSERT_FALSE(r);
    // Refused by the client before it connects: the listener speaks only TLS, so any attempt would fail too.
    // curl's own words: "… not supported or disabled in libcurl" (Debian 12), "… disabled" (Debian 13).
    EXPECT_NE(r.error().text().find("Protocol \"http\" "), std::string::npos) << r.error().text();
    EXPECT_EQ(r.error().text().find("can't reach"), std::string::npos) << r.error().text();
}

// Both threads use the same client, so get() must keep no state that one request could spoil for
// the other. Each thread writes only its own result, and both are joined before either is read.
TEST_F(Get, TwoRequestsAtOnceFromTwoThreads) {
    svc->setCommits(testservice::Service::sampleCommits(100));
    Result<Release> a = Error("not run"), b = Error("not run");
    std::thread t1([&] { a = FetchRelease(*client, Context::background()); });
    std::thread t2([&] { b = FetchRelease(*client, Context::background()); });
    t1.join();
    t2.join();
    ASSERT_TRUE(a) << a.error().text();
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_EQ(a->Changes, b->Changes);
}

// First where the note is kept, then what is read back from it. The time is passed in as a fixed
// number, so the waits come out exact.
TEST(WaitNote, KeptInTheUsersCacheFolderAndReadWarily) {
    TempDir tmp;
    EnvGuard env;
    // Keeps the default folder inside the temporary one, away from the real home.
    env.set("HOME", tmp / "home");
    const std::pair<const char*, std::string> places[] = {
        {"", tmp / "home/.cache/VelmoUI Installer/retry-after"},
        {"rel/cache", tmp / "home/.cache/VelmoUI Installer/retry-after"},  // a relative value is ignored
        {"/abs/cache", "/abs/cache/VelmoUI Installer/retry-after"},
    };
    for (const auto& [value, want] : places) {
        SCOPED_TRACE(value);
        env.set("XDG_CACHE_HOME", value);
        Result<std::string> p = waitNotePath();
        ASSERT_TRUE(p) << p.error().text();
        EXPECT_EQ(p.value(), want);
    }
    env.set("XDG_CACHE_HOME", tmp / "cache");
    const long long now = 1'750'000'000;
    NoteWait("h:1", now + 3600);
    EXPECT_EQ(RemainingWait("h:1", now), 3600);
    // At the very second the wait ends nothing remains, and a note for one host doesn't hold back
    // another.
    EXPECT_EQ(RemainingWait("h:1", now + 3600), 0);
    EXPECT_EQ(RemainingWait("h:2", now), 0);
    // The rate limit lies inside another error as its cause and must still be found. Its 600
    // seconds replace the longer wait noted before.
    NoteWaitOf("h:1", Error::caused("Not installed", Error::rateLimited("busy", 600)), now);
    EXPECT_EQ(RemainingWait("h:1", now), 600);
    NoteWait("h:1", now + 365LL * 24 * 3600);
    EXPECT_EQ(RemainingWait("h:1", now), 7 * 24 * 3600) << "a week at most";
    // A good note is the host, a space, the end time and a line break. 1750003600 is now + 3600,
    // so the last two would give 3600 if they were accepted: one lacks the line break, the other
    // is for a host that merely begins with h:1.
    for (const char* damaged : {"h:1 12x\n", "h:1 \n", "h:1 1750003600", "h:10 1750003600\n"}) {
        writeFile(tmp / "cache/VelmoUI Installer/retry-after", damaged);
        EXPECT_EQ(RemainingWait("h:1", now), 0) << damaged;
    }
}
