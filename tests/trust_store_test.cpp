// Which certificates a request trusts: the build's own CA, the user's
// SSL_CERT_FILE / SSL_CERT_DIR, or the first of the distributions' bundles
// that is there; and with none, a sentence instead of an unchecked connection.
#include "ca_bundle.h"
#include "envguard.h"
#include "servicefixture.h"
#include "tree.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace velmo;
using namespace velmo::testing;
using testservice::Endpoint;

namespace {

struct Case {
    const char* name;
    std::string buildCA, certFile, certDir;  // relative to the fixture folder ("" = unset)
    std::vector<std::string> bundles;        // the distributions' paths, relative too
    TrustStore want;                         // relative; empty with an error
    const char* error = "";                  // a part of the sentence
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class TrustStoreChoice : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(TrustStoreChoice, AsTheCaseSays) {
    const Case& c = GetParam();
    TempDir tmp;
    // Present: one.pem, two.pem, the folder hashed/; a folder named like a bundle.
    writeFile(tmp / "one.pem", "one");
    writeFile(tmp / "two.pem", "two");
    makeDir(tmp / "hashed");
    makeDir(tmp / "folder.pem");
    auto at = [&](const std::string& rel) { return rel.empty() ? rel : tmp / rel; };
    EnvGuard env;
    c.certFile.empty() ? env.unset("SSL_CERT_FILE") : env.set("SSL_CERT_FILE", at(c.certFile));
    c.certDir.empty() ? env.unset("SSL_CERT_DIR") : env.set("SSL_CERT_DIR", at(c.certDir));
    std::vector<std::string> bundles;
    for (const std::string& b : c.bundles)
        bundles.push_back(at(b));

    Result<TrustStore> got = findTrustStore(at(c.buildCA), bundles);
    if (*c.error) {
        ASSERT_FALSE(got) << got->file << " " << got->dir;
        EXPECT_NE(got.error().text().find(c.error), std::string::npos) << got.error().text();
    } else {
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got.value(), (TrustStore{at(c.want.file), at(c.want.dir)}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustStoreChoice, ::testing::Values(
    Case{"TheBuildsOwnCAWinsOverEverything", "one.pem", "two.pem", "hashed", {"two.pem"}, {"one.pem", ""}},
    Case{"SslCertFileWinsOverTheBundles", "", "two.pem", "", {"one.pem"}, {"two.pem", ""}},
    Case{"SslCertDirAlone", "", "", "hashed", {"one.pem"}, {"", "hashed"}},
    Case{"BothVariablesTogether", "", "two.pem", "hashed", {"one.pem"}, {"two.pem", "hashed"}},
    Case{"TheFirstBundleThatIsThere", "", "", "", {"missing.pem", "folder.pem", "two.pem", "one.pem"}, {"two.pem", ""}},
    Case{"AMissingSslCertFileIsSaidNotPassedOver", "", "missing.pem", "", {"one.pem"}, {}, "SSL_CERT_FILE"},
    Case{"AnSslCertDirThatIsAFile", "", "", "one.pem", {"one.pem"}, {}, "SSL_CERT_DIR"},
    Case{"NoStoreAtAll", "", "", "", {"missing.pem", "folder.pem"}, {}, "trusted certificates were not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrustStore, TheDistributionsPathsInTheirOrder) {
    EXPECT_EQ(systemBundles.at(0), "/etc/ssl/certs/ca-certificates.crt");  // Debian, Ubuntu, Arch, SteamOS
    EXPECT_EQ(systemBundles.at(1), "/etc/pki/tls/certs/ca-bundle.crt");    // Fedora and its family
    EXPECT_EQ(systemBundles.at(2), "/etc/ssl/ca-bundle.pem");              // openSUSE
}

// A client without a CA of its own, as the installer is built: requests trust what SSL_CERT_FILE names.
class SystemTrust : public ServiceTest {
protected:
    EnvGuard env;
    Result<std::string> fetch() {
        HttpClient system({svc->host(), "", 5'000});
        return system.get(Context::background(), system.url(commitsPath));
    }
};

TEST_F(SystemTrust, TheNamedStoreIsTrusted) {
    env.set("SSL_CERT_FILE", caFile());
    Result<std::string> r = fetch();
    EXPECT_TRUE(r) << r.error().text();
    EXPECT_EQ(svc->requests(Endpoint::Commits), 1);
}

// A store that does not hold the service's CA, as a player behind a proxy that
// stands in for the service has: refused, in the player's words.
TEST_F(SystemTrust, AStoreWithoutTheServicesCAIsRefused) {
    const std::string bundle = systemBundles.at(0);
    ASSERT_TRUE(std::filesystem::is_regular_file(bundle)) << bundle << " is missing: tools/setup.sh installs ca-certificates";
    writeFile(tmp / "other.pem", readFile(caFile()));
    testservice::Service other(tmp / "other.pem");  // a CA of the same name with another key, written over the copy
    const struct {
        std::string store, reason;
    } cases[] = {
        {bundle, "its certificate can't be trusted; check that this computer's clock is right, or whether something "
                 "on the network stands in between"},
        {tmp / "other.pem", "no secure connection could be made with it; try again later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        env.set("SSL_CERT_FILE", c.store);
        Result<std::string> r = fetch();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "can't reach " + svc->host() + ": " + c.reason);
    }
}

TEST_F(SystemTrust, NoStoreSendsNothing) {
    env.set("SSL_CERT_FILE", tmp / "missing.pem");
    Result<std::string> r = fetch();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("SSL_CERT_FILE"), std::string::npos) << r.error().text();
    EXPECT_EQ(svc->requests(Endpoint::Commits), 0);
}
