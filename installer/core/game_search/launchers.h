// Where each game launcher keeps its Wine prefixes and games, read from the
// launchers' own folders and settings files. Read only; a malformed or
// oversized settings file gives no places and no error.
//
// The launchers are a table (launchers.cpp): one row per launcher, its
// display name and its reader, each reader in its own file in launchers/.
#pragma once

#include "bounded_walk.h"

#include <span>
#include <string>
#include <vector>

namespace velmo {

// The user's folders, as the launchers find them.
struct UserFolders {
    std::string home;        // $HOME
    std::string dataHome;    // $XDG_DATA_HOME, else ~/.local/share
    std::string configHome;  // $XDG_CONFIG_HOME, else ~/.config
    std::string winePrefix;  // $WINEPREFIX, or empty

    // From the environment; relative XDG folders are ignored, as the XDG rules say.
    static UserFolders fromEnvironment();
};

// A folder that may be a Wine prefix (it holds drive_c) or a game folder itself.
struct Place {
    std::string path;
    std::string launcher;  // the display name of the launcher whose files led here
    bool named = false;    // a launcher's settings named it, so it may lie on a network file system
    bool listed = false;   // one of the many a launcher's folder holds (every prefix, every bottle),
                           // searched after every single place the launchers name
};

class LauncherScan;

// One row of the launcher table.
struct Launcher {
    const char* name;                 // shown beside a found game
    void (*read)(LauncherScan& scan); // adds the launcher's places to the scan
};

// Every launcher, in the order their places are searched.
std::span<const Launcher> launchers();

// The launchers' display names joined with ", ", in table order.
std::string launcherNames();

// Every launcher's places, launcher by launcher in the table's order, each
// launcher's places in its settings' order and then by name.
std::vector<Place> launcherPlaces(BoundedWalk& walk, const UserFolders& user);

// Launcher settings files are small; anything larger is not theirs.
constexpr size_t maxSettingsFile = 1 << 20;
// YAML costs far more to parse than its size (a 1 MiB file, over a second and
// hundreds of MB); a game's YAML settings are a few KB.
constexpr size_t maxYamlFile = 64 << 10;

} // namespace velmo
