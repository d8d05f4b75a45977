// The plain records that carry what the installer knows between its parts.
#pragma once

#include <string>
#include <vector>

namespace velmo {

// What is remembered between runs: the AddOns folder last installed into,
// the release installed there, and whether the player chose to keep it.
struct Config {
    std::string AddOns;     // "addons"
    std::string Installed;  // "installedCommit": full commit id
    std::string File;       // "installedFile": the release's archive name
    // "keptCommit": set to Installed when the player installed a version other
    // than the newest; updates without a named version then leave it in place.
    std::string Kept = {};
    bool operator==(const Config&) const = default;
};

// One commit of the release's change list.
struct Change {
    std::string Commit;
    std::string Date;
    std::string Subject;
    bool operator==(const Change&) const = default;
};

// The newest release the service offers. Never changed once built, so it
// may be shared between tasks.
struct Release {
    std::string File;    // "VelmoUI-<date>-<short commit>.zip"
    std::string Commit;  // at least 7 characters
    std::string Date;    // as the service sends it
    std::vector<Change> Changes;  // newest first; the first is the release's own commit

    // The display form of File.
    std::string Name() const;
};

} // namespace velmo
