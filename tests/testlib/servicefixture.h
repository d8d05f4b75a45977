#pragma once

#include "http.h"
#include "service.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <memory>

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
        svc->start();
        client = std::make_unique<HttpClient>(HttpSettings{svc->host(), caFile(), shortLimitMs});
    }
    void TearDown() override { svc->stop(); }
    std::string caFile() const { return tmp / "ca.pem"; }
    void fault(testservice::Endpoint e, testservice::Fault f, int status = 0, int delayMs = 0, bool gzip = false) {
        svc->setBehaviour(e, {f, status, gzip, delayMs});
    }
};

} // namespace velmo::testing
