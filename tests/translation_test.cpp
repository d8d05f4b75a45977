// Lookups through gettext itself, in a small catalogue of the program's own
// texts that the build compiles for these tests.
#include "envguard.h"
#include "language.h"
#include "messages_locale.h"
#include "translate.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <filesystem>

using namespace velmo;
using namespace velmo::testing;

namespace {

// Sets the language up again, as the program does at start, when a test is done.
struct LanguageAgain {
    // gettext follows the process's locale, which outlives a test, so putting the variables back
    // is not enough; the setup has to run once more to read them.
    ~LanguageAgain() { setUpLanguage(); }
};

} // namespace

// Each test calls speak() before it looks a text up, and may call it again to change the language
// midway. The two members undo both the variables and the language when the test's fixture is
// destroyed.
class Translation : public ::testing::Test {
protected:
    // Members are destroyed in reverse order of declaration, so this one must stay declared before
    // env. Swapped, the language would be set up from the test's own variables.
    LanguageAgain again;  // after env has been put back
    EnvGuard env;

    // The environment of a user who chose these settings, with our test catalogue.
    void speak(std::initializer_list<std::pair<const char*, const char*>> vars) {
        // All four are cleared first, so neither the machine's settings nor an earlier speak() in
        // the same test can decide a case.
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            env.unset(v);
        for (auto [name, value] : vars)
            env.set(name, value);
        setUpLanguage();
        // The ASSERT macros need a function that returns void, and a failure here ends speak()
        // alone, not the test that called it.
        ASSERT_EQ(missingLocale(), "");
        const std::string dir = VELMO_TEST_LOCALEDIR;
        // gettext reports no missing catalogue, it just returns the English text, so the file is
        // checked for by name.
        ASSERT_TRUE(std::filesystem::exists(dir + "/de/LC_MESSAGES/velmo-ui-installer.mo"))
            << "the tests' catalogue is missing from " << dir;
        // This comes after setUpLanguage() so that the tests' folder is the binding in force at
        // lookup.
        bindtextdomain(textDomain, dir.c_str());
    }
};

TEST_F(Translation, TheEnvironmentChoosesTheLanguage) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> vars;
        const char* want;
    } cases[] = {
        {"nothing set", {}, "Not installed"},
        {"LANGUAGE over the locale", {{"LANGUAGE", "ru"}, {"LANG", "de_DE.UTF-8"}}, "Не установлено"},
        {"LANGUAGE under the C locale, ignored", {{"LANGUAGE", "de"}, {"LC_ALL", "C"}}, "Not installed"},
        {"LANGUAGE under the POSIX locale, ignored", {{"LANGUAGE", "de"}, {"LANG", "POSIX"}}, "Not installed"},
        {"LANGUAGE's first language that has a catalogue", {{"LANGUAGE", "xx:ru:de"}, {"LANG", "de_DE.UTF-8"}},
         "Не установлено"},
        {"a language without a catalogue", {{"LANGUAGE", "xx"}}, "Not installed"},
        {"English asked for", {{"LANGUAGE", "en"}, {"LC_ALL", "de_DE.UTF-8"}}, "Not installed"},
        {"the C locale", {{"LC_ALL", "C"}}, "Not installed"},
        {"LC_ALL", {{"LC_ALL", "de_DE.UTF-8"}}, "Nicht installiert"},
        {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "C.UTF-8"}}, "Nicht installiert"},
        {"LANG", {{"LANG", "de_DE.UTF-8"}}, "Nicht installiert"},
        {"LC_ALL over LANG", {{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "Not installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        speak(c.vars);
        // Every case runs in the same process, so this also checks that a new setup replaces the
        // language of the case before.
        EXPECT_STREQ(tr("Not installed"), c.want);
    }
}

TEST_F(Translation, ContextsKeepTheSameEnglishApart) {
    // LANGUAGE is ignored under the C locale, so a locale has to be named beside it for German to
    // be used.
    speak({{"LANGUAGE", "de"}, {"LC_MESSAGES", messagesLocale}});
    EXPECT_STREQ(trc("version line", "Installed"), "Installiert");
    EXPECT_STREQ(trc("list entry", "Installed"), "installiert");
    // A context the catalogue does not know gives back the plain English, without the context in
    // it.
    EXPECT_STREQ(trc("elsewhere", "Installed"), "Installed");
    EXPECT_STREQ(tr("Installed"), "Installed");  // the context is part of the key
    // With nothing set, the German found a moment ago must not linger.
    speak({});
    EXPECT_STREQ(trc("version line", "Installed"), "Installed");
}

TEST_F(Translation, FormatsTakeTheTranslatedOrderOrFallBackToEnglish) {
    speak({{"LANGUAGE", "de"}, {"LC_MESSAGES", messagesLocale}});
    // The numbered placeholders let a translation swap its arguments: the German names %2$s,
    // B.zip, before %1$s, A.zip.
    EXPECT_EQ(trf("Replace %1$s with %2$s?", {"A.zip", "B.zip"}), "B.zip anstelle von A.zip installieren?");
    EXPECT_EQ(trf("%1$s of %2$s MB", {"3.4", "20.1"}), "3.4 von 20.1 MB");
    // The catalogue's faulty translations: the English, filled.
    EXPECT_EQ(trf("Install %s?", {"B.zip"}), "Install B.zip?");
    EXPECT_EQ(trf("Found %s here. Pick the one WoW Forever uses.", {"_classic_"}),
              "Found _classic_ here. Pick the one WoW Forever uses.");
    // Not in the catalogue: the English.
    EXPECT_EQ(trf("Velmo UI goes into %s", {"~/AddOns"}), "Velmo UI goes into ~/AddOns");
}

// Russian has three forms here: 1 and 21 share one, 2 and 22 another, 5 and 11 the third, so 11
// does not follow 21 though both end in 1. German and English set only 1 apart.
TEST_F(Translation, PluralFormsFollowTheLanguage) {
    const char* one = "What's new \xC2\xB7 %d change since yours";
    const char* many = "What's new \xC2\xB7 %d changes since yours";
    struct Case {
        const char* language;
        unsigned long n;
        const char* want;
    } cases[] = {
        {"ru", 1, "Что нового · 1 изменение с вашей версии"},
        {"ru", 2, "Что нового · 2 изменения с вашей версии"},
        {"ru", 5, "Что нового · 5 изменений с вашей версии"},
        {"ru", 11, "Что нового · 11 изменений с вашей версии"},
        {"ru", 21, "Что нового · 21 изменение с вашей версии"},
        {"ru", 22, "Что нового · 22 изменения с вашей версии"},
        {"de", 1, "Neu · 1 Änderung seit deiner"},
        {"de", 5, "Neu · 5 Änderungen seit deiner"},
        {"en", 1, "What's new · 1 change since yours"},
        {"en", 21, "What's new · 21 changes since yours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.n));
        speak({{"LANGUAGE", c.language}, {"LC_MESSAGES", messagesLocale}});
        // The number goes in twice: first to choose the plural form, then as the argument that
        // fills %d.
        EXPECT_EQ(trnf(one, many, c.n, {c.n}), c.want);
    }
}
