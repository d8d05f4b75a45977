#include "find_games.h"

#include "letter_case.h"
#include "paths.h"
#include "resolve.h"

#include <algorithm>
#include <map>

namespace velmo {

namespace {

// Holds something a game folder holds: an Interface folder, a flavour folder
// or a game executable. Only such folders are resolved.
bool looksLikeGame(const std::vector<fs::Entry>& entries) {
    for (const fs::Entry& e : entries)
        if (sameLetters(e.name, "interface") || matchesFlavorDir(e.name) || (!e.isDir && matchesGameExe(e.name)))
            return true;
    return false;
}

// Resolution through the search's walk: the same budget, deadline and
// network rule, and a folder the search listed is not read again.
class WalkView final : public FolderView {
public:
    WalkView(BoundedWalk& walk, bool named) : walk_(walk), named_(named) {}
    std::vector<fs::Entry> list(const std::string& dir) override { return walk_.look(dir, named_); }
    bool isDir(const std::string& p) override { return walk_.isDir(p); }

private:
    BoundedWalk& walk_;
    bool named_;
};

class Search {
public:
    Search(const UserFolders& user, SearchLimits limits, std::stop_token stop)
        : user_(user), walk_(limits, std::move(stop)) {}

    GameSearch run() {
        std::vector<Place> places = launcherPlaces(walk_, user_);
        for (bool listed : {false, true})
            for (size_t i = 0; i < places.size(); ++i)
                if (places[i].listed == listed)
                    examine(places[i], i);
        // Reported in the launchers' order, whatever order they were searched in.
        std::stable_sort(games_.begin(), games_.end(), [](const Found& a, const Found& b) { return a.place < b.place; });
        GameSearch r;
        for (Found& f : games_)
            r.Games.push_back(std::move(f.game));
        r.FoldersListed = walk_.foldersListed();
        r.EntriesRead = walk_.entriesRead();
        r.Complete = !walk_.spent();
        r.Stopped = walk_.stopped();
        return r;
    }

private:
    struct Found {
        FoundGame game;
        size_t place;  // the index of the place it was found from
    };

    const UserFolders& user_;
    BoundedWalk walk_;
    std::vector<Found> games_;
    std::map<std::string, size_t> seen_;  // real path of each game found: its index in games_

    // A place is a game folder itself, or a prefix whose drive_c holds games.
    void examine(const Place& p, size_t index) {
        std::vector<fs::Entry> entries = walk_.list(p.path, p.named);
        consider(p.path, entries, p, index);
        for (const fs::Entry& e : entries)
            if (e.name == "drive_c")
                searchDrive(path::join({p.path, e.name}), p, index);
    }

    // C:\<folder> and C:\<folder>\<folder>: Program Files (x86)\World of
    // Warcraft, C:\Games\WoW, C:\WoW. Windows' own folder never holds a game.
    void searchDrive(const std::string& drive, const Place& p, size_t index) {
        for (const fs::Entry& top : walk_.list(drive, p.named)) {
            if (sameLetters(top.name, "windows"))
                continue;
            std::string outer = path::join({drive, top.name});
            std::vector<fs::Entry> inside = walk_.list(outer, p.named);
            consider(outer, inside, p, index);
            for (const fs::Entry& e : inside) {
                std::string inner = path::join({outer, e.name});
                if (e.isDir || walk_.isDir(inner))
                    consider(inner, walk_.list(inner, p.named), p, index);
            }
        }
    }

    void consider(const std::string& folder, const std::vector<fs::Entry>& entries, const Place& p, size_t index) {
        if (games_.size() >= maxFoundGames || !looksLikeGame(entries))
            return;
        std::string base = path::base(folder);
        if (sameLetters(base, "addons") || sameLetters(base, "interface") || matchesFlavorDir(base))
            return;
        if (folder.find_first_of("\n\r") != std::string::npos)  // the editor holds one line
            return;
        WalkView view(walk_, p.named);
        if (!ResolveAddOns(folder, view))
            return;
        std::string real = walk_.realPath(folder);
        if (real.empty())
            return;
        auto [at, fresh] = seen_.try_emplace(real, games_.size());
        if (fresh)
            games_.push_back({{folder, p.launcher}, index});
        else if (index < games_[at->second].place)  // an earlier launcher's place leads here too
            games_[at->second] = {{folder, p.launcher}, index};
    }
};

} // namespace

GameSearch FindGames(const UserFolders& user, SearchLimits limits, std::stop_token stop) {
    return Search(user, limits, std::move(stop)).run();
}

std::stop_token SearchTurns::next() {
    running_.request_stop();
    running_ = std::stop_source();
    return running_.get_token();
}

} // namespace velmo
