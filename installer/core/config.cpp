#include "config.h"

#include "addon.h"
#include "environment.h"
#include "fsops.h"
#include "json.h"
#include "paths.h"
#include "translate.h"

#include <cstdlib>

namespace velmo {

namespace {
// Far more than any settings file this program writes; a longer one, or
// anything but a regular file in its place, is not read.
constexpr size_t settingsLimit = 1 << 20;
} // namespace

Result<std::string> configPath() {
    std::string dir = envValue("XDG_CONFIG_HOME");
    if (!dir.empty()) {
        if (dir[0] != '/')
            return Error(tr("path in $XDG_CONFIG_HOME is relative"));
    } else {
        std::string home = homeFolder();
        if (home.empty())
            return Error(tr("neither $XDG_CONFIG_HOME nor $HOME are defined"));
        dir = home + "/.config";
    }
    return path::join({dir, "VelmoUI Installer", "config.json"});
}

Config decodeConfig(std::string_view text) {
    Config c;
    std::optional<json::Value> v = json::parse(text);
    if (!v)
        return c;
    // Members of the wrong kind are reported but the rest is kept, as wanted here.
    (void)json::decodeObject(*v, {{"addons", &c.AddOns},
                                  {"installedCommit", &c.Installed},
                                  {"installedFile", &c.File},
                                  {"keptCommit", &c.Kept}});
    // Keeping holds only for the version installed: any other value is damage,
    // and the add-on is then updated as usual rather than kept at a guess.
    if (c.Kept != c.Installed)
        c.Kept.clear();
    return c;
}

Config LoadConfig() {
    Result<std::string> p = configPath();
    if (!p)
        return {};
    Result<std::string> text = fs::readFile(p.value(), settingsLimit);
    if (!text)
        return {};
    return decodeConfig(text.value());
}

std::string encodeConfig(const Config& cfg) {
    std::string out = "{\n  \"addons\": ";
    json::appendString(out, cfg.AddOns);
    out += ",\n  \"installedCommit\": ";
    json::appendString(out, cfg.Installed);
    out += ",\n  \"installedFile\": ";
    json::appendString(out, cfg.File);
    if (!cfg.Kept.empty()) {  // absent unless set, as files from before it were
        out += ",\n  \"keptCommit\": ";
        json::appendString(out, cfg.Kept);
    }
    out += "\n}";
    return out;
}

Error Save(Config cfg) {
    Result<std::string> p = configPath();
    if (!p)
        return p.error();
    if (Error e = fs::mkdirAll(path::dir(p.value()), 0755))
        return e;
    return fs::writeFile(p.value(), encodeConfig(cfg), 0644);
}

bool IsInstalled(const std::string& addons) {
    return fs::exists(path::join({addons, addon::folder, addon::marker}));
}

} // namespace velmo
