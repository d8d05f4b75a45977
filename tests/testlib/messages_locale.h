#pragma once

#include <clocale>
#include <locale.h>
#include <string>

namespace velmo::testing {

// glibc reads LANGUAGE only under a messages locale other than C (Debian 13's
// also ignores it under C.UTF-8), as a desktop session always has one. Tests
// that choose their language by LANGUAGE run under this one, which
// tools/setup.sh generates.
inline constexpr const char* messagesLocale = "de_DE.UTF-8";

// The sentence a test that needs the locale fails with when this machine lacks
// it; empty when it is there.
inline std::string missingLocale(const char* name = messagesLocale) {
    locale_t l = ::newlocale(LC_ALL_MASK, name, nullptr);
    if (l) {
        ::freelocale(l);
        return "";
    }
    return std::string("the locale ") + name + " is not installed on this machine: run tools/setup.sh";
}

} // namespace velmo::testing
