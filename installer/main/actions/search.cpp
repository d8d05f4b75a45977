/*
 * Runs each search on its own task under a number from ui.searches, so a slow older search can't
 * overwrite a newer answer.
 */
#include "search.h"

#include "find_games.h"
#include "ui.h"

namespace velmo {

namespace {

void search(UI& ui, int generation, const UserFolders& user, std::stop_token stop) {
    GameSearch s = FindGames(user, {}, stop);
    later(ui, [&] {
        // Counted down before the check, so an overtaken search also leaves the running count.
        --ui.searching;
        if (generation != ui.searches)
            return;  // a newer search answers instead
        ui.found = std::move(s.Games);
        // Buttons and folders are paired by index, so both lists change together.
        ui.foundBtns.assign(ui.found.size(), Clickable{});
    });
}

} // namespace

void startSearch(UI& ui) {
    int generation = ++ui.searches;
    ++ui.searching;
    UserFolders user = UserFolders::fromEnvironment();
    std::stop_token stop = ui.searchTurns.next();
    UI* p = &ui;
    startTask([p, generation, user, stop] { search(*p, generation, user, stop); });
}

} // namespace velmo
