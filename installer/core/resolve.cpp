#include "resolve.h"

#include "addon.h"
#include "environment.h"
#include "fsops.h"
#include "letter_case.h"
#include "paths.h"
#include "translate.h"

#include <sys/stat.h>

namespace velmo {

namespace {

// Wins over other flavour folders found beside it, so the user isn't asked to choose.
constexpr std::string_view preferredFlavor = "_classic_beta_";

// Length of the White_Space character at the start (forward) or end of s, or 0.
size_t spaceAt(std::string_view s, bool atEnd) {
    static constexpr std::string_view multi[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80"};
    if (s.empty())
        return 0;
    char c = atEnd ? s.back() : s.front();
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    // Whole sequences are compared, so a letter that merely shares its last byte with one of them
    // isn't cut apart.
    for (std::string_view m : multi) {
        if (atEnd ? s.ends_with(m) : s.starts_with(m))
            return m.size();
    }
    return 0;
}

class PlainView final : public FolderView {
public:
    std::vector<fs::Entry> list(const std::string& dir) override { return fs::list(dir); }
    bool isDir(const std::string& p) override { return fs::isDir(p); }
};

// dir joined with name. Wine's file system ignores letter case but Linux's
// doesn't: when name itself is missing but exactly one folder differs from it
// only in case (Interface/Addons, say), that folder is the one the game uses.
std::string joinAsGameSees(FolderView& view, const std::string& dir, std::string_view name) {
    std::string exact = path::join({dir, name});
    struct stat st;
    // lstat doesn't follow links, so anything with the exact name wins, even a dangling link. This
    // test asks the disk directly, not the view.
    if (::lstat(exact.c_str(), &st) == 0)
        return exact;
    std::string want = asciiLowered(name), found;
    int matches = 0;
    for (const fs::Entry& e : view.list(dir)) {
        if (asciiLowered(e.name) == want && view.isDir(path::join({dir, e.name}))) {
            found = e.name;
            ++matches;
        }
    }
    // With no match, or with both "Addons" and "ADDONS" present, the choice is open and the exact
    // spelling is returned, though no such folder exists.
    return matches == 1 ? path::join({dir, found}) : exact;
}

std::string addOnsBelowGame(FolderView& view, const std::string& flavor) {
    return joinAsGameSees(view, joinAsGameSees(view, flavor, "Interface"), "AddOns");
}

bool isGameIn(FolderView& view, const std::string& folder) {
    // Tried first because it saves listing the folder. A game without an Interface folder is still
    // known by its executable.
    if (view.isDir(path::join({folder, "Interface"})))
        return true;
    for (const fs::Entry& e : view.list(folder))
        if (!e.isDir && matchesGameExe(e.name))
            return true;
    return false;
}

} // namespace

std::string expandHome(std::string_view p) {
    if (p != "~" && !p.starts_with("~/"))
        return std::string(p);
    const std::string home = homeFolder();
    // With no home folder known the "~" stays in the text as it is.
    if (home.empty())
        return std::string(p);
    return path::join({home, p.substr(1)});
}

bool isDir(const std::string& p) { return fs::isDir(p); }

bool matchesGameExe(std::string_view name) {
    // Seven is the length of "wow" plus ".exe", so "Wow.exe" is the shortest match. The test also
    // keeps size() - 4 below from wrapping around.
    if (name.size() < 7 || name.find('\n') != std::string_view::npos)
        return false;
    return asciiLowered(name.substr(0, 3)) == "wow" && asciiLowered(name.substr(name.size() - 4)) == ".exe";
}

bool matchesFlavorDir(std::string_view name) {
    // At least one character must stand between the underscores: "_x_" matches, "__" doesn't.
    return name.size() >= 3 && name.front() == '_' && name.back() == '_' &&
           name.find('\n') == std::string_view::npos;
}

bool isGame(const std::string& folder) {
    PlainView view;
    return isGameIn(view, folder);
}

std::string_view trimSpace(std::string_view s) {
    // Each round removes one whole white-space character. The loop ends because spaceAt gives 0
    // for an empty view too.
    while (size_t n = spaceAt(s, false))
        s.remove_prefix(n);
    while (size_t n = spaceAt(s, true))
        s.remove_suffix(n);
    return s;
}

Result<std::string> ResolveAddOns(std::string_view text) {
    PlainView view;
    return ResolveAddOns(text, view);
}

Result<std::string> ResolveAddOns(std::string_view text, FolderView& view) {
    std::string expanded = expandHome(text);
    std::string p = path::clean(trimSpace(expanded));
    if (p == ".")
        // TRANSLATORS: said when the folder field is empty (or names no folder): the player is to
        // type or choose the game's folder. AddOns is a folder name and stays as it is.
        return Error(tr("Pick the game's AddOns folder."));
    if (!view.isDir(p))
        return Error(tr("That folder doesn't exist."));
    std::string base = asciiLowered(path::base(p));
    if (base == "addons")
        return p;
    if (base == "interface")
        return joinAsGameSees(view, p, "AddOns");
    if (isGameIn(view, p))
        return addOnsBelowGame(view, p);

    std::vector<std::string> candidates;
    for (const fs::Entry& e : view.list(p)) {
        if (e.isDir && matchesFlavorDir(e.name) && isGameIn(view, path::join({p, e.name})))
            candidates.push_back(e.name);
    }
    for (const std::string& c : candidates)
        if (c == preferredFlavor)
            return addOnsBelowGame(view, path::join({p, c}));
    if (candidates.size() == 1)
        return addOnsBelowGame(view, path::join({p, candidates[0]}));
    if (candidates.size() > 1) {
        std::string names;
        for (const std::string& c : candidates)
            // TRANSLATORS: what separates the folder names in the list of "Found %s here…" (two
            // or more names, e.g. "_classic_, _classic_beta_"): a comma and a space in English.
            names += (names.empty() ? "" : trc("list separator", ", ")) + c;
        // TRANSLATORS: %s lists the game flavour folders found (two or more, e.g. "_classic_,
        // _classic_beta_"), folder names that stay as they are; WoW Forever is the game's name.
        return Error(trf("Found %s here. Pick the one WoW Forever uses.", {names}));
    }
    // TRANSLATORS: _classic_beta_, Interface and AddOns are folder names and stay as they are.
    return Error(tr("That isn't a WoW folder. Pick the game folder (_classic_beta_) or its Interface/AddOns."));
}

namespace {

Error notAFolder(const std::string& p) {
    // TRANSLATORS: %s is the path of a file (or other entry that is no folder) where a folder should be.
    return Error(trf("%s isn't a folder; move it out of the way and try again", {p}));
}

// What stands at the nearest existing place on the way to p, when that is
// what keeps p from being a folder: a link that leads nowhere, or a file.
Error blockedOnTheWay(const std::string& p) {
    std::string at = p;
    while (fs::kindOf(at) == fs::Kind::Missing && path::dir(at) != at)
        at = path::dir(at);
    switch (fs::kindOf(at)) {
    case fs::Kind::DanglingLink: return fs::danglingLinkErr(at);
    case fs::Kind::Other: return notAFolder(at);
    default: return {};
    }
}

} // namespace

Result<std::string> ExistingPart(const std::string& addons) {
    if (isDir(addons))
        return addons;
    if (Error e = blockedOnTheWay(addons))
        return e;
    const std::string want = path::clean(addons);
    for (const std::string& base : {path::dir(want), path::dir(path::dir(want))}) {
        if (!isDir(base))
            continue;
        Result<std::string> r = ResolveAddOns(base);
        if (r && r.value() == want)
            return base;
        break;
    }
    // TRANSLATORS: %s is the AddOns folder the add-on was installed into before.
    return Error(trf("%s isn't there any more (a drive not mounted, or the game moved?).", {addons}));
}

Error CheckTarget(const std::string& addons) {
    Result<std::string> part = ExistingPart(addons);
    if (!part)
        return part.error();
    std::string live = path::join({addons, addon::folder});
    if (fs::kindOf(live) == fs::Kind::Other)
        return notAFolder(live);
    return {};
}

} // namespace velmo
