// Puts an AddOns folder right after an install that was cut off by a crash,
// a closed window or a power cut.
#pragma once

#include "fsops.h"

#include <string>
#include <vector>

namespace velmo {

// An install's own folders that could not be removed, and why the first could not.
struct Leftovers {
    std::vector<std::string> paths;
    Error cause;
    void add(const std::string& p, const Error& why);
    // One sentence naming them all; the empty error when there are none.
    Error sentence() const;
};

// When VelmoUI is missing but set-aside copies exist, the newest is put back;
// then the staging and set-aside folders that installs leave are removed.
// When the newest cannot be put back, every set-aside folder stays: one of
// them may be the only copy. Nothing else is touched. What could not be
// removed is returned, so that the install that follows can name it.
//
// Recover takes the AddOns folder's lock first and leaves a folder alone
// whose lock another install or recovery holds: what looks like leftovers
// there is that install's work. Call it whenever a folder becomes the one
// to install into; it may remove large trees, so not on a thread that draws.
void Recover(const std::string& addons);
// The same, for an AddOns folder already open as dir whose lock the caller holds.
Leftovers recoverIn(const fs::Fd& dir, const std::string& addons);

} // namespace velmo
