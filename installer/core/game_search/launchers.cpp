// The launcher table. Adding a launcher: its reader in launchers/<name>.cpp,
// its row here, and a fixture home in the search's tests.
#include "launchers.h"

#include "environment.h"
#include "launchers/scan.h"
#include "paths.h"

namespace velmo {

namespace readers {
void steam(LauncherScan& scan);
void lutris(LauncherScan& scan);
void bottles(LauncherScan& scan);
void heroic(LauncherScan& scan);
void wine(LauncherScan& scan);
} // namespace readers

namespace {

constexpr Launcher table[] = {
    {"Steam (Proton)", readers::steam},
    {"Lutris", readers::lutris},
    {"Bottles", readers::bottles},
    {"Heroic", readers::heroic},
    {"Wine", readers::wine},
};

} // namespace

std::span<const Launcher> launchers() { return table; }

std::string launcherNames() {
    std::string out;
    for (const Launcher& l : table)
        out += (out.empty() ? "" : ", ") + std::string(l.name);
    return out;
}

UserFolders UserFolders::fromEnvironment() {
    UserFolders u;
    u.home = homeFolder();
    std::string data = envValue("XDG_DATA_HOME"), config = envValue("XDG_CONFIG_HOME");
    // A relative XDG value counts as unset. With home "/home/ann" and XDG_DATA_HOME "data",
    // dataHome becomes "/home/ann/.local/share"; with home empty as well, it stays empty.
    u.dataHome = data.starts_with("/") ? data : u.home.empty() ? "" : path::join({u.home, ".local/share"});
    u.configHome = config.starts_with("/") ? config : u.home.empty() ? "" : path::join({u.home, ".config"});
    u.winePrefix = envValue("WINEPREFIX");
    return u;
}

std::vector<Place> launcherPlaces(BoundedWalk& walk, const UserFolders& user) {
    std::vector<Place> out;
    // The readers join fixed folder names onto home without checking it, so an empty or relative
    // home ends the search here, even when WINEPREFIX is set.
    if (user.home.empty() || !user.home.starts_with("/"))
        return out;
    for (const Launcher& l : table) {
        // Each scan lives for one reader but refers to the same out, so a reader's places land
        // after those of the rows above it.
        LauncherScan scan(walk, user, l.name, out);
        l.read(scan);
    }
    return out;
}

} // namespace velmo
