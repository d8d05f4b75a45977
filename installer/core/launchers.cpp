/*
 * Gathers the folders where five launchers may keep Wine prefixes or games, as candidates for a
 * later search. UserFolders::fromEnvironment supplies the base folders, and launcherPlaces passes
 * them with one BoundedWalk through a function per launcher, all appending to the same vector.
 * Those functions list known folders, read settings files through the walk and turn the paths
 * found there into absolute ones before adding them. A path built from settings is added without
 * checking that it exists, and duplicates are kept. A settings file that can't be read or parsed
 * is skipped and the search goes on.
 */
#include "launchers.h"

#include "json.h"
#include "paths.h"
#include "resolve.h"
#include "vdf.h"

#include <cstdlib>
#include <yaml-cpp/yaml.h>

namespace velmo {

namespace {

const char* const steamName = "Steam (Proton)";
const char* const lutrisName = "Lutris";
const char* const bottlesName = "Bottles";
const char* const heroicName = "Heroic";
const char* const wineName = "Wine";

// getenv gives null for an unset variable, and a std::string must not be built from null, so unset
// and empty both come back as "".
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The size test comes first because the subtraction would wrap around for an s shorter than tail.
bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A launcher's path: absolute, or "~/..." under the home folder; anything else is skipped.
std::string absolute(const std::string& p, const UserFolders& user) {
    if (p.starts_with("/"))
        return path::clean(p);
    // Dropping the "~" leaves "/Games" of "~/Games", and join turns home "/home/u" plus that into
    // "/home/u/Games". "~other/x" and relative paths fall through to "".
    if ((p == "~" || p.starts_with("~/")) && !user.home.empty())
        return path::join({user.home, p.substr(1)});
    return "";
}

// An empty p means "no such path", so callers can pass the result of absolute() unchecked. named
// is true where the path comes from a settings file or WINEPREFIX, and false for built-in default
// folders.
void add(std::vector<Place>& out, std::string p, const char* launcher, bool named) {
    if (!p.empty())
        out.push_back({std::move(p), launcher, named});
}

// Every sub-folder of dir as a place.
void addChildren(BoundedWalk& walk, std::vector<Place>& out, const std::string& dir, const char* launcher, bool named) {
    for (const fs::Entry& e : walk.list(dir, named))
        if (e.isDir)
            add(out, path::join({dir, e.name}), launcher, named);
}

// The files of dir whose names end in suffix, sorted.
std::vector<std::string> filesEndingIn(BoundedWalk& walk, const std::string& dir, std::string_view suffix) {
    std::vector<std::string> out;
    for (const fs::Entry& e : walk.list(dir, false))
        if (!e.isDir && endsWith(e.name, suffix))
            out.push_back(path::join({dir, e.name}));
    return out;
}

// Steam: each library's compatdata/<app id>/pfx; the libraries are the Steam
// folder itself and those its libraryfolders.vdf names.
void steam(BoundedWalk& walk, const UserFolders& user, std::vector<Place>& out) {
    const std::string flatpak = path::join({user.home, ".var/app/com.valvesoftware.Steam"});
    // With XDG_DATA_HOME unset the first two roots are the same path; they differ only when it
    // points elsewhere.
    const std::string roots[] = {
        path::join({user.dataHome, "Steam"}),          path::join({user.home, ".local/share/Steam"}),
        path::join({user.home, ".steam/steam"}),       path::join({user.home, ".steam/root"}),
        path::join({flatpak, ".local/share/Steam"}),   path::join({flatpak, "data/Steam"}),
    };
    for (const std::string& root : roots) {
        // The root itself comes first and is not named; libraries read from its lists follow as
        // named. The flag travels with each library into both the listing and the places made from
        // it.
        std::vector<std::pair<std::string, bool>> libraries{{root, false}};
        // Both lists are read when present, not just the first one found. A library path that is
        // neither absolute nor under "~", such as one with a drive letter, is dropped by
        // absolute().
        for (const char* list : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"})
            if (auto text = walk.read(path::join({root, list}), maxSettingsFile))
                for (const std::string& lib : vdf::libraryPaths(*text))
                    if (std::string p = absolute(lib, user); !p.empty())
                        libraries.push_back({p, true});
        for (const auto& [lib, named] : libraries) {
            std::string compat = path::join({lib, "steamapps/compatdata"});
            // A folder "1234" in compatdata becomes compatdata/1234/pfx. Nothing here checks that
            // pfx exists.
            for (const fs::Entry& e : walk.list(compat, named))
                if (e.isDir)
                    add(out, path::join({compat, e.name, "pfx"}), steamName, named);
        }
    }
}

// The text at a chain of keys in a YAML document, or empty.
std::string yamlText(const YAML::Node& n, const char* const* key, const char* const* end) {
    // Walks one key per call: for {"game", "prefix"} it enters "game", then "prefix", then reads
    // the scalar. A missing key yields an undefined node, which ends the walk here with "".
    if (!n.IsDefined())
        return "";
    if (key == end)
        return n.IsScalar() ? n.Scalar() : "";
    return n.IsMap() ? yamlText(n[*key], key + 1, end) : "";  // the const lookup adds nothing
}

// yaml-cpp reports bad access by throwing. Catching it here makes an odd value count as absent, so
// the remaining keys and files are still read.
std::string yamlText(const YAML::Node& doc, std::initializer_list<const char*> keys) {
    try {
        return yamlText(doc, keys.begin(), keys.end());
    } catch (const std::exception&) {
        return "";
    }
}

// Nothing for a file that can't be read as well as for one that doesn't parse. An empty text does
// parse, to a null node in which yamlText finds no keys.
std::optional<YAML::Node> loadYaml(BoundedWalk& walk, const std::string& file) {
    std::optional<std::string> text = walk.read(file, maxSettingsFile);
    if (!text)
        return std::nullopt;
    try {
        return YAML::Load(*text);
    } catch (const std::exception&) {  // malformed, or nested too deep
        return std::nullopt;
    }
}

// Lutris: each game's prefix and executable, and its default install folder
// <game_path or ~/Games>/<slug>, the slug being the settings file's name
// without its "-<number>.yml".
void lutris(BoundedWalk& walk, const UserFolders& user, std::vector<Place>& out) {
    const std::string flatpak = path::join({user.home, ".var/app/net.lutris.Lutris"});
    const std::string dirs[] = {path::join({user.configHome, "lutris"}), path::join({user.dataHome, "lutris"}),
                                path::join({flatpak, "config/lutris"}), path::join({flatpak, "data/lutris"})};
    for (const std::string& dir : dirs) {
        // Set anew for each settings folder, so a game_path in one system.yml doesn't affect the
        // games listed in another.
        std::string gamePath = path::join({user.home, "Games"});
        bool gamePathNamed = false;
        if (auto system = loadYaml(walk, path::join({dir, "system.yml"}))) {
            // game_path is looked for under "system" first and at the top level only when that
            // gives no usable path. If both fail, ~/Games stays, and stays unnamed.
            std::string p = absolute(yamlText(*system, {"system", "game_path"}), user);
            if (p.empty())
                p = absolute(yamlText(*system, {"game_path"}), user);
            if (!p.empty()) {
                gamePath = p;
                gamePathNamed = true;
            }
        }
        for (const std::string& file : filesEndingIn(walk, path::join({dir, "games"}), ".yml")) {
            std::optional<YAML::Node> game = loadYaml(walk, file);
            if (!game)
                continue;
            std::string prefix = absolute(yamlText(*game, {"game", "prefix"}), user);
            add(out, prefix, lutrisName, true);
            std::string exe = yamlText(*game, {"game", "exe"});
            std::string exePath = absolute(exe, user);
            // A relative executable is taken as lying under the prefix: prefix "/p" and exe
            // "drive_c/g/Wow.exe" give "/p/drive_c/g/Wow.exe". Without a usable prefix it is left
            // out.
            if (exePath.empty() && !prefix.empty() && !exe.empty())
                exePath = path::join({prefix, exe});
            if (!exePath.empty()) {
                // For "/g/_classic_/Wow.exe" exeDir is "/g/_classic_", whose name matches a
                // flavour folder, so "/g" is added. For "/g/Wow.exe" it is "/g" itself.
                std::string exeDir = path::dir(exePath);
                // An executable in a flavour folder: the game folder is one up.
                add(out, matchesFlavorDir(path::base(exeDir)) ? path::dir(exeDir) : exeDir, lutrisName, true);
            }
            std::string name = path::base(file);
            // filesEndingIn let only names ending in ".yml" through, so there are at least 4
            // characters to cut.
            name.resize(name.size() - 4);
            // The last dash is the one that counts, since a slug may hold dashes: "my-game-1700"
            // gives "my-game". A dash at the very start would leave an empty slug, and join would
            // then yield gamePath itself, so it is passed over.
            size_t dash = name.rfind('-');
            if (dash != std::string::npos && dash > 0)
                add(out, path::join({gamePath, name.substr(0, dash)}), lutrisName, gamePathNamed);
        }
    }
}

// Every sub-folder of these two folders counts as one bottle, in the user's data folder and in the
// Flatpak's own.
void bottles(BoundedWalk& walk, const UserFolders& user, std::vector<Place>& out) {
    addChildren(walk, out, path::join({user.dataHome, "bottles/bottles"}), bottlesName, false);
    addChildren(walk, out, path::join({user.home, ".var/app/com.usebottles.bottles/data/bottles/bottles"}),
                bottlesName, false);
}

// Heroic: its default prefix folder, and each game's "winePrefix".
void heroic(BoundedWalk& walk, const UserFolders& user, std::vector<Place>& out) {
    addChildren(walk, out, path::join({user.home, "Games/Heroic/Prefixes"}), heroicName, false);
    const std::string configs[] = {path::join({user.configHome, "heroic/GamesConfig"}),
                                   path::join({user.home, ".var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig"})};
    for (const std::string& dir : configs) {
        for (const std::string& file : filesEndingIn(walk, dir, ".json")) {
            std::optional<std::string> text = walk.read(file, maxSettingsFile);
            std::optional<json::Value> doc = text ? json::parse(*text) : std::nullopt;
            // The games are the members of the top-level object, so any other kind of document has
            // none to offer.
            if (!doc || doc->type != json::Value::Type::Object)
                continue;
            for (const json::Member& game : doc->members) {
                std::string prefix;
                // A member without winePrefix, or with null there, leaves prefix empty and add
                // drops it. A winePrefix of the wrong kind makes decodeObject false and skips only
                // this member.
                if (game.value.type == json::Value::Type::Object && json::decodeObject(game.value, {{"winePrefix", &prefix}}))
                    add(out, absolute(prefix, user), heroicName, true);
            }
        }
    }
}

void wine(BoundedWalk& walk, const UserFolders& user, std::vector<Place>& out) {
    // An unset or relative WINEPREFIX becomes "" in absolute() and adds nothing. ~/.wine is added
    // as well, even when WINEPREFIX is set.
    add(out, absolute(user.winePrefix, user), wineName, true);
    add(out, path::join({user.home, ".wine"}), wineName, false);
    addChildren(walk, out, path::join({user.home, ".PlayOnLinux/wineprefix"}), wineName, false);
}

} // namespace

UserFolders UserFolders::fromEnvironment() {
    UserFolders u;
    u.home = env("HOME");
    std::string data = env("XDG_DATA_HOME"), config = env("XDG_CONFIG_HOME");
    // A relative or unset value falls back to the folder under home. With no home either the
    // result is "" rather than a path relative to the working directory.
    u.dataHome = data.starts_with("/") ? data : u.home.empty() ? "" : path::join({u.home, ".local/share"});
    u.configHome = config.starts_with("/") ? config : u.home.empty() ? "" : path::join({u.home, ".config"});
    u.winePrefix = env("WINEPREFIX");
    return u;
}

std::vector<Place> launcherPlaces(BoundedWalk& walk, const UserFolders& user) {
    std::vector<Place> out;
    // Needed by every function below: join skips empty elements, so an empty home would turn
    // ~/.wine into ".wine" in the working directory. No places come back then, even if the XDG
    // folders are set.
    if (user.home.empty() || !user.home.starts_with("/"))
        return out;
    steam(walk, user, out);
    lutris(walk, user, out);
    bottles(walk, user, out);
    heroic(walk, user, out);
    wine(walk, user, out);
    return out;
}

} // namespace velmo
