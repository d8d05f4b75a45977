// What a launcher's reader works with: the walk, the user's folders, and the
// list its places go to, already marked with the launcher's name.
#pragma once

#include "launchers.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmo {

class LauncherScan {
public:
    LauncherScan(BoundedWalk& walk, const UserFolders& user, const char* launcher, std::vector<Place>& out)
        : walk(walk), user(user), launcher_(launcher), out_(out) {}

    BoundedWalk& walk;
    const UserFolders& user;

    // One place; an empty path adds nothing.
    void add(std::string path, bool named);

    // One of the many places a launcher's folder holds.
    void addListed(std::string path, bool named);

    // Every sub-folder of dir as a listed place.
    void addChildren(const std::string& dir, bool named);

    // A launcher's path: absolute, or "~/..." under the home folder; anything
    // else gives an empty path, which add skips.
    std::string absolute(const std::string& p) const;

    // The files of dir whose names end in suffix, sorted.
    std::vector<std::string> filesEndingIn(const std::string& dir, std::string_view suffix);

private:
    const char* launcher_;
    std::vector<Place>& out_;
};

} // namespace velmo
