#pragma once

namespace velmo::testing {

// glibc reads LANGUAGE only under a messages locale other than C (Debian 13's
// also ignores it under C.UTF-8), as a desktop session always has one. Tests
// that choose their language by LANGUAGE run under this one, which
// tools/setup.sh generates.
inline constexpr const char* messagesLocale = "de_DE.UTF-8";

} // namespace velmo::testing
