// The settings file: where it lives, reading it at start, writing it after
// a successful install, and probing whether the add-on is present.
#pragma once

#include "records.h"
#include "result.h"

#include <string>

namespace velmo {

// The full path of config.json in the user's configuration folder.
Result<std::string> configPath();

// The remembered settings; any failure gives the empty record.
Config LoadConfig();

// Writes cfg to the settings file whole or not at all, creating its folder
// when missing. A file there that holds no settings is kept beside, renamed.
Error Save(Config cfg);

// The settings file's exact bytes for cfg.
std::string encodeConfig(const Config& cfg);
// The record the given text decodes to; the empty record for invalid text.
Config decodeConfig(std::string_view text);

// Whether VelmoUI/VelmoUI.toc exists (links followed) in the AddOns folder.
bool IsInstalled(const std::string& addons);

} // namespace velmo
