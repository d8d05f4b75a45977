// Where each game launcher keeps its Wine prefixes and games, read from the
// launchers' own folders and settings files. Read only; a malformed or
// oversized settings file gives no places and no error.
#pragma once

#include "bounded_walk.h"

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
    std::string launcher;  // "Steam (Proton)", "Lutris", "Bottles", "Heroic", "Wine"
    bool named = false;    // a launcher's settings named it, so it may lie on a network file system
};

// Every launcher's places, launcher by launcher in a fixed order, each
// launcher's places in its settings' order and then by name.
std::vector<Place> launcherPlaces(BoundedWalk& walk, const UserFolders& user);

// Launcher settings files are small; anything larger is not theirs.
constexpr size_t maxSettingsFile = 1 << 20;

} // namespace velmo
