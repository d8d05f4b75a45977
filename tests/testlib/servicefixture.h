#pragma once

#include "http.h"
#include "release.h"
#include "service.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>

namespace velmo::testing {

// A running loopback service and a client that trusts it, with a short time limit.
class ServiceTest : public ::testing::Test {
protected:
    static constexpr long shortLimitMs = 1500;
    TempDir tmp;
    std::unique_ptr<testservice::Service> svc;
    std::unique_ptr<HttpClient> client;

    void SetUp() override {
        svc = std::make_unique<testservice::Service>(caFile());
        // Its threads take this name from the thread that starts them: told apart from
        // a page's background tasks, which the harness waits for.
        char name[16] = "";
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        ::pthread_setname_np(::pthread_self(), "loopback-svc");
        svc->start();
        ::pthread_setname_np(::pthread_self(), name);
        client = std::make_unique<HttpClient>(HttpSettings{svc->host(), caFile(), shortLimitMs});
    }
    void TearDown() override { svc->stop(); }
    std::string caFile() const { return tmp / "ca.pem"; }
    // Serves a hundred changes and reads them back, each as served and in order.
    void fetchHundredChanges(std::vector<testservice::Commit>& commits, Result<Release>& r) {
        commits = testservice::Service::sampleCommits(100);
        svc->setCommits(commits);
        r = FetchRelease(*client, Context::background());
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(r->Changes.size(), 100u);
        for (size_t i = 0; i < 100; ++i) {
            EXPECT_EQ(r->Changes[i].Commit, commits[i].id);
            EXPECT_EQ(r->Changes[i].Subject, commits[i].title);
            EXPECT_EQ(r->Changes[i].Date, commits[i].date);
        }
    }
    void fault(testservice::Endpoint e, testservice::Fault f, int status = 0, int delayMs = 0, bool gzip = false) {
        svc->setBehaviour(e, {f, status, gzip, delayMs});
    }
};

} // namespace velmo::testing
