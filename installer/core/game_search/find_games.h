// Finds the game on this computer: the game folders inside the Wine prefixes
// that the launchers in the launcher table keep. Read only, bounded in
// entries and time, and never an error: what cannot be read is passed over.
#pragma once

#include "bounded_walk.h"
#include "launchers.h"

#include <stop_token>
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
    bool Complete = true;          // false when the budget or the time ran out, or it was stopped
    bool Stopped = false;          // a stop was requested: a newer search answers instead
};

// At most this many games are reported; more would crowd the window.
constexpr size_t maxFoundGames = 8;

// The places the launchers name one by one (a game's prefix or executable, a
// configured prefix) are searched first; then the many their folders hold
// (every Steam prefix, every bottle). A stop request ends the search between
// two folder entries.
GameSearch FindGames(const UserFolders& user, SearchLimits limits = {}, std::stop_token stop = {});

// One search at a time: each new search stops the one before it. Used from
// one thread (the one that starts searches); the tokens it hands out may be
// read from any thread.
class SearchTurns {
public:
    // Stops the search started before, if it still runs, and gives the
    // token for the next one.
    std::stop_token next();
    // Stops the running search (when the window closes, say).
    void stop() { running_.request_stop(); }

private:
    std::stop_source running_;
};

} // namespace velmo
