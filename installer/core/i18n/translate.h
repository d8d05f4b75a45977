// The program's texts in the user's language: lookups in our gettext domain.
// Every text a user reads goes through one of these; xgettext finds them by
// name (see po/CMakeLists.txt), so each takes its English text as a literal.
#pragma once

#include "message_format.h"

#include <initializer_list>
#include <string>

namespace velmo {

inline constexpr const char* textDomain = "velmo-ui-installer";

// A text marked for translation but looked up later, where it is shown.
#define N_(text) text

// The text in the user's language, or msgid itself.
const char* tr(const char* msgid);
// The same, for an English text that means different things in different
// places: context tells them apart for the translators.
const char* trc(const char* context, const char* msgid);
// A text with placeholders (%s, %d, %N$s, %N$d, %%), filled with args. A
// translation whose placeholders do not match args gives way to the English.
std::string trf(const char* msgid, std::initializer_list<FormatArg> args);
// The same for a count: the plural form the user's language takes for n.
std::string trnf(const char* singular, const char* plural, unsigned long n, std::initializer_list<FormatArg> args);

} // namespace velmo
