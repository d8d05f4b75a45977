#include "language_guard.h"

#include "language.h"
#include "messages_locale.h"

#include <gtest/gtest.h>
#include <sstream>

namespace velmo::testing {

std::vector<std::string> translatedLanguages() {
    std::istringstream in(VELMO_LINGUAS);
    std::vector<std::string> out;
    for (std::string lang; in >> lang;)
        out.push_back(lang);
    return out;
}

std::vector<std::string> everyLanguage() {
    std::vector<std::string> out{"en"};
    for (std::string& lang : translatedLanguages())
        out.push_back(std::move(lang));
    return out;
}

LanguageGuard::LanguageGuard(const std::string& lang) {
    env_.emplace();
    // LANGUAGE chooses, whatever locale the test runs under; numbers stay C.
    for (const char* v : {"LC_ALL", "LANG"})
        env_->unset(v);
    env_->set("LC_MESSAGES", messagesLocale);
    env_->set("LANGUAGE", lang);
    if (const std::string why = missingLocale(); !why.empty())
        ADD_FAILURE() << why;  // LANGUAGE would choose nothing
    setUpLanguage();  // setting the messages' locale again drops gettext's cached lookups
    ++active_;
}

LanguageGuard::~LanguageGuard() {
    --active_;
    env_.reset();
    setUpLanguage();
}

} // namespace velmo::testing
