/*
 * Turns a typed commit id into a Release cut from the newest release's change list. The id is
 * checked for form, lowercased and matched as a prefix that must fit exactly one change. A bad
 * form, no match and a second match each return an Error instead.
 */
#include "choose_version.h"

#include <string>

namespace velmo::cli {

namespace {

constexpr size_t shortestId = 7;
constexpr size_t longestId = 64;  // a SHA-256 commit id

bool isCommitId(std::string_view id) {
    if (id.size() < shortestId || id.size() > longestId)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

Result<Release> chooseVersion(const Release& newest, std::string_view id) {
    if (!isCommitId(id))
        return Error("A version is given by its commit id: at least its first 7 characters, 0-9 and a-f.");
    std::string want = lowered(id);
    const std::vector<Change>& changes = newest.Changes;
    // The list's size stands for no match yet, so any other value here means a second match.
    size_t found = changes.size();
    for (size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].Commit.size() < shortestId || !changes[i].Commit.starts_with(want))
            continue;
        if (found != changes.size())
            return Error("More than one change starts with " + want + ". Give more of its commit id.");
        found = i;
    }
    if (found == changes.size())
        return Error("The change " + want + " isn't among the add-on's latest " + std::to_string(changes.size()) +
                     " changes.");
    const Change& c = changes[found];
    Release r;
    r.Commit = c.Commit;
    r.Date = c.Date;
    r.File = "VelmoUI-" + r.Date.substr(0, 10) + "-" + r.Commit.substr(0, 7) + ".zip";
    // With 30 changes and a match at index 4, entries 4 to 29 are kept, the chosen change first.
    r.Changes.assign(changes.begin() + static_cast<std::ptrdiff_t>(found), changes.end());
    return r;
}

} // namespace velmo::cli
