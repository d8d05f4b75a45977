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

// The part of the AddOns folder addons that exists, looking only: addons
// itself when it is a folder (or a link to one); or, when only its last levels
// (AddOns, or Interface/AddOns) are missing, the folder they go into, which
// must resolve to addons as typed text would. Otherwise the sentence that
// says why nothing may be made there: the folder is gone (a drive not
// mounted, the game moved), it or a folder above it is a link that leads
// nowhere, or a file stands in its way.
Result<std::string> ExistingPart(const std::string& addons);

// Whether an install may go into addons as the folder stands, looking only:
// ExistingPart's answer, and the add-on's own entry there is missing, a
// folder, or a symbolic link (to a folder or to nothing); a file, FIFO or
// socket in its place is the user's and refused with a sentence.
Error CheckTarget(const std::string& addons);

// Removes leading and trailing Unicode White_Space characters.
std::string_view trimSpace(std::string_view s);

} // namespace velmo
