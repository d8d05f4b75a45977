// Turns whatever folder the user gives into the one AddOns folder an install
// writes to, or into one sentence saying what is wrong. It only looks.
#pragma once

#include "fsops.h"
#include "result.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmo {

// "~" and "~/..." become the home folder ($HOME) and what follows; anything
// else, or an unset home, is returned unchanged.
std::string expandHome(std::string_view p);

// A status query, links followed, that reports a folder.
bool isDir(const std::string& p);

// The folder looks like a game flavour folder: it holds an Interface folder
// or a game executable.
bool isGame(const std::string& folder);

// The two name tests, each over the whole name.
bool matchesGameExe(std::string_view name);     // (?i)^wow.*\.exe$
bool matchesFlavorDir(std::string_view name);   // ^_.+_$

// How a resolution sees folders: the file system as it stands, or a game
// search's bounded walk, whose budget, deadline and rules then apply.
class FolderView {
public:
    // The folder's entries with their own types, sorted by name.
    virtual std::vector<fs::Entry> list(const std::string& dir) = 0;
    // A status query, links followed, that reports a folder.
    virtual bool isDir(const std::string& p) = 0;

protected:
    ~FolderView() = default;
};

// The AddOns folder for what the user typed, or one of four messages.
Result<std::string> ResolveAddOns(std::string_view text);
Result<std::string> ResolveAddOns(std::string_view text, FolderView& view);

// Removes leading and trailing Unicode White_Space characters.
std::string_view trimSpace(std::string_view s);

} // namespace velmo
