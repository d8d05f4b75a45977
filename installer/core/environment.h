// The process environment, read one way: an unset variable reads as empty.
#pragma once

#include <string>

namespace velmo {

// The variable's value, or empty when it is unset.
std::string envValue(const char* name);

// $HOME, or empty when it is unset.
std::string homeFolder();

// The program's cache folder, $XDG_CACHE_HOME/VelmoUI Installer ($HOME/.cache
// instead when that variable is unset or relative, as the XDG base directory
// rules say); empty when $HOME is not an absolute path either. Not made here.
std::string cacheFolder();

} // namespace velmo
