// Puts an AddOns folder right after an install that was cut off by a crash,
// a closed window or a power cut.
#pragma once

#include "fsops.h"

#include <string>

namespace velmo {

// When VelmoUI is missing but set-aside copies exist, the newest is put back;
// then the staging and set-aside folders that installs leave are removed.
// Nothing else is touched, and failures are ignored: an install that follows
// reports its own.
void Recover(const std::string& addons);
// The same, for an AddOns folder already open as dir.
void recoverIn(const fs::Fd& dir, const std::string& addons);

} // namespace velmo
