#include "find_games.h"

#include "letter_case.h"
#include "paths.h"
#include "resolve.h"

#include <set>

namespace velmo {

namespace {

// Holds something a game folder holds: an Interface folder, a flavour folder
// or a game executable. Only such folders are handed to ResolveAddOns.
bool looksLikeGame(const std::vector<fs::Entry>& entries) {
    for (const fs::Entry& e : entries)
        if (sameLetters(e.name, "interface") || matchesFlavorDir(e.name) || (!e.isDir && matchesGameExe(e.name)))
            return true;
    return false;
}

class Search {
public:
    Search(const UserFolders& user, SearchLimits limits) : user_(user), walk_(limits) {}

    GameSearch run() {
        for (const Place& p : launcherPlaces(walk_, user_))
            examine(p);
        GameSearch r;
        r.Games = std::move(games_);
        r.FoldersListed = walk_.foldersListed();
        r.EntriesRead = walk_.entriesRead();
        r.Complete = !walk_.spent();
        return r;
    }

private:
    const UserFolders& user_;
    BoundedWalk walk_;
    std::vector<FoundGame> games_;
    std::set<std::string> seen_;  // real paths of the games found

    // A place is a game folder itself, or a prefix whose drive_c holds games.
    void examine(const Place& p) {
        std::vector<fs::Entry> entries = walk_.list(p.path, p.named);
        consider(p.path, entries, p);
        for (const fs::Entry& e : entries)
            if (e.name == "drive_c")
                searchDrive(path::join({p.path, e.name}), p);
    }

    // C:\<folder> and C:\<folder>\<folder>: Program Files (x86)\World of
    // Warcraft, C:\Games\WoW, C:\WoW. Windows' own folder never holds a game.
    void searchDrive(const std::string& drive, const Place& p) {
        for (const fs::Entry& top : walk_.list(drive, p.named)) {
            if (sameLetters(top.name, "windows"))
                continue;
            std::string outer = path::join({drive, top.name});
            std::vector<fs::Entry> inside = walk_.list(outer, p.named);
            consider(outer, inside, p);
            for (const fs::Entry& e : inside) {
                std::string inner = path::join({outer, e.name});
                if (e.isDir || walk_.isDir(inner))
                    consider(inner, walk_.list(inner, p.named), p);
            }
        }
    }

    void consider(const std::string& folder, const std::vector<fs::Entry>& entries, const Place& p) {
        if (games_.size() >= maxFoundGames || !looksLikeGame(entries))
            return;
        std::string base = path::base(folder);
        if (sameLetters(base, "addons") || sameLetters(base, "interface") || matchesFlavorDir(base))
            return;
        if (folder.find_first_of("\n\r") != std::string::npos)  // the editor holds one line
            return;
        if (!ResolveAddOns(folder))
            return;
        std::string real = walk_.realPath(folder);
        if (!real.empty() && seen_.insert(real).second)
            games_.push_back({folder, p.launcher});
    }
};

} // namespace

GameSearch FindGames(const UserFolders& user, SearchLimits limits) { return Search(user, limits).run(); }

} // namespace velmo
