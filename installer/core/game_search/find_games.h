// Finds the game on this computer: the game folders inside the Wine prefixes
// that the launchers in the launcher table keep. Read only, bounded in
// entries and time, and never an error: what cannot be read is passed over.
#pragma once

#include "bounded_walk.h"
#include "launchers.h"

#include <string>
#include <vector>

namespace velmo {

struct FoundGame {
    std::string Folder;    // the game folder, the one holding the flavour folders
    std::string Launcher;  // the launcher's display name, from the launcher table
    bool operator==(const FoundGame&) const = default;
};

struct GameSearch {
    std::vector<FoundGame> Games;  // one per real folder, in launcher order, then by name
    size_t FoldersListed = 0;
    size_t EntriesRead = 0;
    bool Complete = true;          // false when the budget or the time ran out
};

// At most this many games are reported; more would crowd the window.
constexpr size_t maxFoundGames = 8;

GameSearch FindGames(const UserFolders& user, SearchLimits limits = {});

} // namespace velmo
