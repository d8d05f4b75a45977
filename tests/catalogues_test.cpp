// The program's own catalogues, as the build tree holds them for its programs:
// one for each language of po/LINGUAS, and each really translates.
#include "envguard.h"
#include "language.h"
#include "messages_locale.h"
#include "translate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace velmo;
using namespace velmo::testing;

TEST(Catalogues, EveryLanguageIsBuiltAndTranslates) {
    ASSERT_EQ(missingLocale(), "");
    EnvGuard env;
    for (const char* v : {"LC_ALL", "LANG"})
        env.unset(v);
    env.set("LC_MESSAGES", messagesLocale);
    std::istringstream languages(VELMO_LINGUAS);
    std::string lang;
    int count = 0;
    while (languages >> lang) {
        SCOPED_TRACE(lang);
        ++count;
        const std::string mo = localeFolder() + "/" + lang + "/LC_MESSAGES/" + textDomain + ".mo";
        EXPECT_TRUE(std::filesystem::is_regular_file(mo)) << "missing catalogue: " << mo;
        env.set("LANGUAGE", lang);
        setUpLanguage();
        // Texts of the window, the core and the command line.
        for (const char* english : {"Check for updates", "the download is damaged, try again", "Couldn't install"})
            EXPECT_STRNE(tr(english), english) << "not translated in " << lang << ".po: " << english;
    }
    env.unset("LANGUAGE");
    env.unset("LC_MESSAGES");
    setUpLanguage();
    EXPECT_EQ(count, 9) << "po/LINGUAS lists " << count << " languages";
    EXPECT_STREQ(tr("Check for updates"), "Check for updates");
}
