// Lutris: each game's prefix and executable, and its default install folder
// <game_path or ~/Games>/<slug>, the slug being the settings file's name
// without its "-<number>.yml".
#include "paths.h"
#include "resolve.h"
#include "scan.h"

#include <yaml-cpp/yaml.h>

namespace velmo::readers {

namespace {

// The text at a chain of keys in a YAML document, or empty.
std::string yamlText(const YAML::Node& n, const char* const* key, const char* const* end) {
    if (!n.IsDefined())
        return "";
    if (key == end)
        return n.IsScalar() ? n.Scalar() : "";
    return n.IsMap() ? yamlText(n[*key], key + 1, end) : "";  // the const lookup adds nothing
}

std::string yamlText(const YAML::Node& doc, std::initializer_list<const char*> keys) {
    try {
        return yamlText(doc, keys.begin(), keys.end());
    } catch (const std::exception&) {
        return "";
    }
}

std::optional<YAML::Node> loadYaml(BoundedWalk& walk, const std::string& file) {
    std::optional<std::string> text = walk.read(file, maxYamlFile);
    if (!text)
        return std::nullopt;
    try {
        return YAML::Load(*text);
    } catch (const std::exception&) {  // malformed, or nested too deep
        return std::nullopt;
    }
}

} // namespace

void lutris(LauncherScan& scan) {
    const UserFolders& user = scan.user;
    const std::string flatpak = path::join({user.home, ".var/app/net.lutris.Lutris"});
    const std::string dirs[] = {path::join({user.configHome, "lutris"}), path::join({user.dataHome, "lutris"}),
                                path::join({flatpak, "config/lutris"}), path::join({flatpak, "data/lutris"})};
    for (const std::string& dir : dirs) {
        std::string gamePath = path::join({user.home, "Games"});
        bool gamePathNamed = false;
        if (auto system = loadYaml(scan.walk, path::join({dir, "system.yml"}))) {
            std::string p = scan.absolute(yamlText(*system, {"system", "game_path"}));
            if (p.empty())
                p = scan.absolute(yamlText(*system, {"game_path"}));
            if (!p.empty()) {
                gamePath = p;
                gamePathNamed = true;
            }
        }
        for (const std::string& file : scan.filesEndingIn(path::join({dir, "games"}), ".yml")) {
            std::optional<YAML::Node> game = loadYaml(scan.walk, file);
            if (!game)
                continue;
            std::string prefix = scan.absolute(yamlText(*game, {"game", "prefix"}));
            scan.add(prefix, true);
            std::string exe = yamlText(*game, {"game", "exe"});
            std::string exePath = scan.absolute(exe);
            if (exePath.empty() && !prefix.empty() && !exe.empty())
                exePath = path::join({prefix, exe});
            if (!exePath.empty()) {
                std::string exeDir = path::dir(exePath);
                // An executable in a flavour folder: the game folder is one up.
                scan.add(matchesFlavorDir(path::base(exeDir)) ? path::dir(exeDir) : exeDir, true);
            }
            std::string name = path::base(file);
            name.resize(name.size() - 4);
            size_t dash = name.rfind('-');
            if (dash != std::string::npos && dash > 0)
                scan.add(path::join({gamePath, name.substr(0, dash)}), gamePathNamed);
        }
    }
}

} // namespace velmo::readers
