#include "recovery.h"

#include "addon.h"
#include "paths.h"

#include <string_view>
#include <vector>

namespace velmo {

namespace {

// The install stamp in one of our temporary names, or "" for any other name.
std::string_view stampIn(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix))
        return {};
    std::string_view s = name.substr(prefix.size());
    if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    return s;
}

// Stamps have no leading zeros, so the longer is the later.
bool newerStamp(std::string_view a, std::string_view b) { return a.size() != b.size() ? a.size() > b.size() : a > b; }

} // namespace

void recoverIn(const fs::Fd& dir, const std::string& addons) {
    std::vector<std::string> ours;
    std::string newestAside;
    bool live = false;
    for (const fs::Entry& e : fs::list(addons)) {
        live |= e.name == addon::folder;
        std::string_view aside = stampIn(e.name, addon::asidePrefix);
        if (!aside.empty() || !stampIn(e.name, addon::stagingPrefix).empty())
            ours.push_back(e.name);
        if (!aside.empty() && (newestAside.empty() || newerStamp(aside, stampIn(newestAside, addon::asidePrefix))))
            newestAside = e.name;
    }
    // Cut off between the swap's two renames: the previous copy goes back.
    // When it cannot, it may be the user's only copy: no set-aside folder goes.
    bool notPutBack = false;
    if (!live && !newestAside.empty()) {
        notPutBack = bool(fs::rename(path::join({addons, newestAside}), path::join({addons, addon::folder})));
        if (!notPutBack)
            (void)fs::syncPath(addons);
    }
    for (const std::string& name : ours) {
        bool aside = !stampIn(name, addon::asidePrefix).empty();
        if (!(aside && notPutBack))
            (void)fs::removeAllAt(dir, addons, name);
    }
}

void Recover(const std::string& addons) {
    Result<fs::Fd> dir = fs::openDir(addons);
    if (dir && fs::tryLock(dir.value()))
        recoverIn(dir.value(), addons);
}

} // namespace velmo
