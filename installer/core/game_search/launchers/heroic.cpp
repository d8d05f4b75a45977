// Heroic: its default prefix folder, and each game's "winePrefix".
#include "json.h"
#include "paths.h"
#include "scan.h"

namespace velmo::readers {

void heroic(LauncherScan& scan) {
    const UserFolders& user = scan.user;
    scan.addChildren(path::join({user.home, "Games/Heroic/Prefixes"}), false);
    const std::string configs[] = {path::join({user.configHome, "heroic/GamesConfig"}),
                                   path::join({user.home, ".var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig"})};
    for (const std::string& dir : configs) {
        for (const std::string& file : scan.filesEndingIn(dir, ".json")) {
            std::optional<std::string> text = scan.walk.read(file, maxSettingsFile);
            // Text that could not be read and text that does not parse both leave doc empty, so
            // one bad file is skipped and the others are still read.
            std::optional<json::Value> doc = text ? json::parse(*text) : std::nullopt;
            if (!doc || doc->type != json::Value::Type::Object)
                continue;
            for (const json::Member& game : doc->members) {
                // Declared anew for each game, so a prefix can't carry over from the one before. A
                // relative prefix comes back empty from absolute, and add then drops it.
                std::string prefix;
                if (game.value.type == json::Value::Type::Object && json::decodeObject(game.value, {{"winePrefix", &prefix}}))
                    scan.add(scan.absolute(prefix), true);
            }
        }
    }
}

} // namespace velmo::readers
