// The user's locale shows in numbers read by people, and nowhere else: what is
// parsed or written (the feed, the settings, an install) is the same under a
// locale whose decimal separator is a comma.
#include "amount.h"
#include "config.h"
#include "envguard.h"
#include "error.h"
#include "install_and_remember.h"
#include "language.h"
#include "messages_locale.h"
#include "release.h"
#include "servicefixture.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cerrno>
#include <cstdio>

using namespace velmo;
using namespace velmo::testing;
using testservice::Endpoint;

namespace {

constexpr const char* german = "de_DE.UTF-8";

// Runs setUpLanguage() again when a test ends. It has to be declared before the EnvGuard: locals
// and members are destroyed in reverse order, so the guard goes first and the language is then set
// up from the environment it leaves behind.
struct LanguageAgain {
    ~LanguageAgain() { setUpLanguage(); }
};

// Fails the test loudly when the locale is missing: the cases below would
// prove nothing in the C locale.
void requireLocale(const char* name) { ASSERT_EQ(missingLocale(name), ""); }

std::string printed(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", d);
    return buf;
}

} // namespace

class GermanLocale : public ServiceTest {
protected:
    LanguageAgain again;
    EnvGuard env;

    // The locale is set up as at the program's start, before any other thread runs.
    void SetUp() override {
        // LANGUAGE has to go because gettext prefers it even to LC_ALL when choosing translations;
        // LC_ALL itself overrides the other three.
        for (const char* v : {"LANGUAGE", "LC_MESSAGES", "LANG", "LC_NUMERIC"})
            env.unset(v);
        env.set("LC_ALL", german);
        env.set("XDG_CONFIG_HOME", tmp / "config");
        setUpLanguage();
        ServiceTest::SetUp();
        // A fatal failure during SetUp makes googletest skip the test body, so no case of this
        // fixture runs without the locale.
        requireLocale(german);
    }
};

TEST(UserNumbers, TheAmountTakesTheUsersDecimalSeparator) {
    requireLocale(german);
    LanguageAgain again;
    EnvGuard env;
    // Amounts are given in bytes and shown in millions with one decimal, so 3'400'000 becomes 3,4.
    // A total of 0 leaves out the "of" part, and 999'999 rounds up to 1.0.
    struct Case {
        const char* numeric;
        Progress p;
        const char* want;
    } cases[] = {
        {german, {3'400'000, 20'100'000}, "3,4 of 20,1 MB"},
        {german, {3'400'000, 0}, "3,4 MB"},
        {"C", {3'400'000, 20'100'000}, "3.4 of 20.1 MB"},
        {"C.UTF-8", {999'999, 0}, "1.0 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numeric);
        // LC_ALL would override LC_NUMERIC, so a value inherited from outside must not remain.
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            env.unset(v);
        env.set("LC_NUMERIC", c.numeric);  // numbers only: the words stay English
        setUpLanguage();
        EXPECT_EQ(amountText(c.p), c.want);
    }
}

TEST_F(GermanLocale, NumbersTheProgramParsesOrWritesStayInTheCLocale) {
    EXPECT_EQ(decimalSeparator(), ",");
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    // 3.25 is exact in binary, a tie that rounds to the even digit, hence 3.2 and not 3.3.
    EXPECT_EQ(printed(3.25), "3.2");
    // std::stod follows LC_NUMERIC as well: under a comma locale it would stop at the point and
    // return 2.
    EXPECT_EQ(std::stod("2.5"), 2.5);
    // Just the numbers are looked for, since the words around them may be translated.
    const std::string shown = amountText({3'400'000, 20'100'000});
    EXPECT_NE(shown.find("3,4"), std::string::npos) << shown;
    EXPECT_NE(shown.find("20,1"), std::string::npos) << shown;
}

TEST_F(GermanLocale, SystemErrorsComeInTheUsersLanguage) {
    // glibc's German (package libc-l10n), in UTF-8 while the character type stays C.
    EXPECT_EQ(reasonText(ENOSPC), "auf dem Ger\xC3\xA4t ist kein Speicherplatz mehr verf\xC3\xBCgbar");
    EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
}

// The whole road under German: the feed is asked for and read, the archive
// installed and the settings written as under C, while the amount the player
// sees on the way takes the German separator.
TEST_F(GermanLocale, TheFeedAnInstallAndTheSettingsAreTheSameWhileTheAmountIsGerman) {
    writeFile(tmp / "fixture/VelmoUI.toc", "## Version: 1.5\n");
    writeFile(tmp / "fixture/Sub/a.lua", "x = 0.5\n");
    svc->setArchiveFolder(tmp / "fixture");
    svc->setCommits(testservice::Service::sampleCommits(3));
    HttpClient patient(HttpSettings{svc->host(), caFile(), 30'000});
    Result<Release> r = FetchRelease(patient, Context::background());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(svc->lastTarget(Endpoint::Commits),
              "/api/v4/projects/velmo%2Fvelmo-ui/repository/commits?ref_name=main&path=VelmoUI&per_page=100");
    std::vector<Progress> seen;
    InstallWatch watch{[&](const Progress& p) { seen.push_back(p); }, {}};
    makeDir(tmp / "AddOns");
    InstallOutcome out = InstallAndRemember(patient, Context::background(), tmp / "AddOns", r.value(), watch);
    ASSERT_FALSE(out.failed) << out.failed.text();
    ASSERT_FALSE(out.notRemembered) << out.notRemembered.text();
    EXPECT_EQ(readFile(tmp / "AddOns/VelmoUI/VelmoUI.toc"), "## Version: 1.5\n");
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(amountText(seen.back()).find(','), std::string::npos) << amountText(seen.back());
    const Config c{tmp / "AddOns", r->Commit, r->File};
    EXPECT_EQ(LoadConfig(), c);
    Result<std::string> path = configPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(readFile(path.value()), encodeConfig(c));
}
