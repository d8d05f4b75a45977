// Runs part of a test in one of the program's languages, as the program
// would run under LANGUAGE=<lang>, and back in the language it started in.
#pragma once

#include "envguard.h"

#include <optional>
#include <string>
#include <vector>

namespace velmo::testing {

// The languages of po/LINGUAS, in its order.
std::vector<std::string> translatedLanguages();
// "en" and then every translated language: a table's rows.
std::vector<std::string> everyLanguage();

class LanguageGuard {
public:
    // "en" stands for the untranslated texts.
    explicit LanguageGuard(const std::string& lang);
    ~LanguageGuard();
    LanguageGuard(const LanguageGuard&) = delete;
    LanguageGuard& operator=(const LanguageGuard&) = delete;
    // Whether a test chose a language (for helpers that otherwise pin English).
    static bool anyActive() { return active_ > 0; }

private:
    std::optional<EnvGuard> env_;
    static inline int active_ = 0;
};

} // namespace velmo::testing
