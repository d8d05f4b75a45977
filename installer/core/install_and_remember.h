// An install as every front end runs it: the release put into the AddOns
// folder, then the settings left as a successful install leaves them.
#pragma once

#include "install.h"
#include "records.h"

#include <optional>
#include <string>

namespace velmo {

// What the settings and one AddOns folder hold, as a front end last saw them.
struct FolderView {
    Config cfg;
    bool installed = false;  // the add-on is in the folder
    bool operator==(const FolderView&) const = default;
};

// Why an install did not run although nothing failed: the settings or the
// folder had changed since the caller looked (another window, the timer).
enum class Overtaken {
    No,
    AlreadyThere,  // the folder holds the release now
    WouldGoBack,   // what the folder holds now is newer than the release, or not in its list
    Kept,          // the add-on is kept at another version now
};

struct InstallTerms {
    // The release is not the newest: the settings keep the add-on at it.
    bool keep = false;
    // What the caller saw; when given, the settings and the folder are read
    // again under the folder's lock, and an install that they overtook does
    // not run.
    std::optional<FolderView> seen = {};
};

struct InstallOutcome {
    Error failed;         // the install's own failure: nothing changed, settings included
    Error notRemembered;  // installed, but the settings file could not be written
    Error leftBehind;     // installed, but the sentence's leftovers (the old copy) could not be removed
    Config settings;      // after an install: what is remembered now, whether or not the file took it
    // What the settings and the folder held under the lock when that differed
    // from the caller's view, and whether the install then did not run.
    std::optional<FolderView> changed;
    Overtaken overtaken = Overtaken::No;
};

// Installs release into addons and remembers the folder, the commit and the
// archive name (and whether it is kept), saved right after the swap, before
// the old copy is removed. release may be the newest or one of its list (ReleaseAt).
InstallOutcome InstallAndRemember(const HttpClient& client, const Context& ctx, const std::string& addons,
                                  const Release& release, const InstallWatch& watch = {},
                                  const InstallTerms& terms = {});

// Installs an archive the player chose (OpenChosenArchive) into addons and
// remembers the folder and, when the archive's name carries it, its commit;
// otherwise the installed version is unknown. Nothing is kept afterwards:
// with no service to ask, the file's age is not known, and the player who
// takes a file most often wants the newest that way; an older version to keep
// is chosen from the list of changes.
InstallOutcome InstallChosenAndRemember(const ChosenArchive& archive, const std::string& addons,
                                        const InstallWatch& watch = {});

// What is being done while the archive file named name is installed.
std::string InstallingFromText(const std::string& name);
// The sentence after an install from the archive file named name (its base name).
std::string InstalledFromText(const std::string& name);

// The settings an install from that archive leaves: the archive name of a
// known commit is its short form only, until the release's list names its day.
Config ChosenSettings(const ChosenArchive& archive, const std::string& addons);

} // namespace velmo
