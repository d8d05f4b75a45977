#include "search.h"

#include "find_games.h"
#include "ui.h"

namespace velmo {

namespace {

void search(UI& ui, int generation, const UserFolders& user) {
    GameSearch s = FindGames(user);
    later(ui, [&] {
        --ui.searching;
        if (generation != ui.searches)
            return;  // a newer search answers instead
        ui.found = std::move(s.Games);
        ui.foundBtns.assign(ui.found.size(), Clickable{});
    });
}

} // namespace

void startSearch(UI& ui) {
    int generation = ++ui.searches;
    ++ui.searching;
    UserFolders user = UserFolders::fromEnvironment();
    UI* p = &ui;
    startTask([p, generation, user] { search(*p, generation, user); });
}

} // namespace velmo
