#include "recovery.h"

#include "addon.h"
#include "paths.h"
#include "translate.h"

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

void Leftovers::add(const std::string& p, const Error& why) {
    if (paths.empty())
        cause = why;
    paths.push_back(p);
}

Error Leftovers::sentence() const {
    if (paths.empty())
        return {};
    std::string names;
    for (const std::string& p : paths)
        names += (names.empty() ? "" : ", ") + p;
    std::string why = cause.kind() == ErrorKind::System ? reasonText(cause.errnum()) : cause.text();
    // TRANSLATORS: %1$s lists folders an earlier copy of the add-on was set aside in, %2$s says why
    // they could not be removed (e.g. "permission denied").
    return Error(trnf("Couldn't remove the old copy %1$s (%2$s); remove it yourself.",
                      "Couldn't remove the old copies %1$s (%2$s); remove them yourself.", paths.size(), {names, why}));
}

Leftovers recoverIn(const fs::Fd& dir, const std::string& addons) {
    Leftovers left;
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
        if (aside && notPutBack)
            continue;
        if (Error e = fs::removeAllAt(dir, addons, name))
            left.add(path::join({addons, name}), e);
    }
    return left;
}

void Recover(const std::string& addons) {
    Result<fs::Fd> dir = fs::openDir(addons);
    if (dir && fs::tryLock(dir.value()))
        (void)recoverIn(dir.value(), addons);
}

} // namespace velmo
