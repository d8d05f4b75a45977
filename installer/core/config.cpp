#include "config.h"

#include "addon.h"
#include "environment.h"
#include "fsops.h"
#include "json.h"
#include "paths.h"
#include "translate.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace velmo {

namespace {
// Far more than any settings file this program writes; a longer one, or
// anything but a regular file in its place, is not read.
constexpr size_t settingsLimit = 1 << 20;

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// A settings file that holds something other than settings (a cut or
// hand-edited file, another program's) is the user's: it is renamed to a
// name of its own beside, never written over. An empty one, or none, holds nothing.
Error keepDamagedAside(const std::string& file) {
    Result<std::string> text = fs::readFile(file, settingsLimit);
    if (text) {
        std::optional<json::Value> v = json::parse(text.value());
        if (blank(text.value()) || (v && v->type == json::Value::Type::Object))
            return {};
    } else if (text.error().errnum() != EFBIG) {
        return {};  // missing or unreadable: the write reports what matters
    }
    std::string aside = file + ".damaged-" + std::to_string(::time(nullptr));
    for (int n = 2; fs::kindOf(aside) != fs::Kind::Missing; ++n)
        aside = file + ".damaged-" + std::to_string(::time(nullptr)) + "-" + std::to_string(n);
    return fs::rename(file, aside);
}

} // namespace

Result<std::string> configPath() {
    std::string dir = envValue("XDG_CONFIG_HOME");
    // A relative value is not a base folder at all: the XDG rules say to ignore it.
    if (dir.empty() || dir[0] != '/') {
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
    if (Error e = keepDamagedAside(p.value()))
        return e;
    // Whole or not at all: another run may read or write it at the same time.
    return fs::replaceFile(p.value(), encodeConfig(cfg), 0644);
}

bool IsInstalled(const std::string& addons) {
    return fs::exists(path::join({addons, addon::folder, addon::marker}));
}

} // namespace velmo
