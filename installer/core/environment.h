// The process environment, read one way: an unset variable reads as empty.
#pragma once

#include <string>

namespace velmo {

// The variable's value, or empty when it is unset.
std::string envValue(const char* name);

// $HOME, or empty when it is unset.
std::string homeFolder();

} // namespace velmo
