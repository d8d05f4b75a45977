// The AddOns folder a command works on, and what is known of what it holds.
#pragma once

#include "records.h"
#include "result.h"

#include <optional>
#include <string>

namespace velmo::cli {

struct Folder {
    std::string addons;
    Config cfg;             // the remembered settings
    bool installed = false; // the add-on is there
    // The installed commit when it is known: the folder is the remembered
    // one and the settings name a commit; empty otherwise.
    std::string commit;
    // The add-on is kept at that commit: the player installed a version other than the newest.
    bool kept = false;
};

// The folder --folder names (resolved as the window resolves typed text,
// relative to the working folder), or else the remembered one; a folder that
// can't take the add-on as it stands (CheckTarget) is one sentence instead.
Result<Folder> chooseFolder(const std::optional<std::string>& given);

// The installed version in the window's words: its name, "Not installed",
// or "Installed (version unknown)".
std::string installedText(const Folder& f);

// Whether the folder is kept at a version other than newest.
bool keptBack(const Folder& f, const Release& newest);
// What --check and --update say while it is: kept at which version, the
// newest, and how to move on.
std::string keptText(const Folder& f, const Release& newest);

} // namespace velmo::cli
