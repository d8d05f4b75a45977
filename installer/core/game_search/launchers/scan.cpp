/*
 * Gathers the places the launcher readers find into the caller's list, stamping each with the
 * launcher's name. Readers pass paths from settings through absolute first; what it refuses comes
 * back empty, and add skips it.
 */
#include "scan.h"

#include "paths.h"

namespace velmo {

void LauncherScan::add(std::string path, bool named) {
    if (!path.empty())
        out_.push_back({std::move(path), launcher_, named, false});
}

void LauncherScan::addListed(std::string path, bool named) {
    out_.push_back({std::move(path), launcher_, named, true});
}

void LauncherScan::addChildren(const std::string& dir, bool named) {
    for (const fs::Entry& e : walk.list(dir, named))
        if (e.isDir)
            addListed(path::join({dir, e.name}), named);
}

std::string LauncherScan::absolute(const std::string& p) const {
    if (p.starts_with("/"))
        return path::clean(p);
    // "~/Games" loses its "~" and "/Games" is joined to home; "~bob/Games" matches neither form
    // and gives an empty path.
    if ((p == "~" || p.starts_with("~/")) && !user.home.empty())
        return path::join({user.home, p.substr(1)});
    return "";
}

std::vector<std::string> LauncherScan::filesEndingIn(const std::string& dir, std::string_view suffix) {
    std::vector<std::string> out;
    for (const fs::Entry& e : walk.list(dir, false))
        if (!e.isDir && e.name.ends_with(suffix))
            out.push_back(path::join({dir, e.name}));
    return out;
}

} // namespace velmo
