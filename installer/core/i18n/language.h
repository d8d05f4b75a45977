// The user's language, as every gettext program takes it from the environment.
#pragma once

#include <string>

namespace velmo {

// Takes the language for messages from the environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) and binds our text domain to its catalogues; texts come
// in UTF-8. Everything else, numbers included, and so everything the program
// parses or writes, stays in the C locale. Call it at start, before any other
// thread runs.
void setUpLanguage();

// The folder that holds the catalogues: <lang>/LC_MESSAGES/<domain>.mo.
std::string localeFolder();

// The folder of the program's other installed files (desktop entry, icons),
// found from where the running program is; empty when it can't be told.
std::string dataFolder();

// The decimal separator of the user's numbers (LC_NUMERIC), as setUpLanguage
// found it; "." before that.
std::string decimalSeparator();

} // namespace velmo
