// Steam's Proton prefixes: each library's compatdata/<app id>/pfx; the
// libraries are the Steam folder itself and those its libraryfolders.vdf names.
#include "paths.h"
#include "scan.h"
#include "vdf.h"

namespace velmo::readers {

void steam(LauncherScan& scan) {
    const UserFolders& user = scan.user;
    const std::string flatpak = path::join({user.home, ".var/app/com.valvesoftware.Steam"});
    // The first two differ only when XDG_DATA_HOME points elsewhere; the folder under home is then
    // still looked at.
    const std::string roots[] = {
        path::join({user.dataHome, "Steam"}),          path::join({user.home, ".local/share/Steam"}),
        path::join({user.home, ".steam/steam"}),       path::join({user.home, ".steam/root"}),
        path::join({flatpak, ".local/share/Steam"}),   path::join({flatpak, "data/Steam"}),
    };
    for (const std::string& root : roots) {
        // The flag tells whether a settings file named the library. The root is a fixed guess, so
        // it starts as false, and the flag goes both to the folder listing and to each place.
        std::vector<std::pair<std::string, bool>> libraries{{root, false}};
        for (const char* list : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"})
            if (auto text = scan.walk.read(path::join({root, list}), maxSettingsFile))
                for (const std::string& lib : vdf::libraryPaths(*text))
                    if (std::string p = scan.absolute(lib); !p.empty())
                        libraries.push_back({p, true});
        for (const auto& [lib, named] : libraries) {
            std::string compat = path::join({lib, "steamapps/compatdata"});
            // A library "/mnt/games" holding a folder "1234" gives
            // "/mnt/games/steamapps/compatdata/1234/pfx"; whether pfx exists is not checked here.
            for (const fs::Entry& e : scan.walk.list(compat, named))
                if (e.isDir)
                    scan.addListed(path::join({compat, e.name, "pfx"}), named);
        }
    }
}

} // namespace velmo::readers
