#include "install_and_remember.h"

#include "config.h"
#include "release.h"
#include "translate.h"

namespace velmo {

namespace {

// Whether what the folder holds now makes installing release pointless or a
// step back the caller did not ask about.
Overtaken overtaken(const FolderView& now, const std::string& addons, const Release& release, bool keep) {
    const Config& c = now.cfg;
    if (c.AddOns != addons || !now.installed || c.Installed.empty())
        return Overtaken::No;
    if (c.Installed == release.Commit)
        return Overtaken::AlreadyThere;
    // The release's list holds it and what came before it: what is installed
    // now is older only when it is in there.
    if (ChangesSince(release, c.Installed) == release.Changes.size())
        return Overtaken::WouldGoBack;
    if (!c.Kept.empty() && !keep)
        return Overtaken::Kept;
    return Overtaken::No;
}

// watch, with settings() saved the moment the new copy is live, before the
// old one is removed (a close in between leaves settings that match what is
// installed), and what could not be removed noted in out.
InstallWatch remembering(const InstallWatch& watch, InstallOutcome& out, std::function<Config()> settings) {
    InstallWatch w = watch;
    w.swapped = [&out, watch, settings = std::move(settings)] {
        out.settings = settings();
        out.notRemembered = Save(out.settings);
        if (watch.swapped)
            watch.swapped();
    };
    w.leftBehind = [&out, watch](const Error& e) {
        out.leftBehind = e;
        if (watch.leftBehind)
            watch.leftBehind(e);
    };
    return w;
}

} // namespace

InstallOutcome InstallAndRemember(const HttpClient& client, const Context& ctx, const std::string& addons,
                                  const Release& release, const InstallWatch& watch, const InstallTerms& terms) {
    InstallOutcome out;
    InstallWatch w = remembering(watch, out, [&] {
        return Config{addons, release.Commit, release.File, terms.keep ? release.Commit : ""};
    });
    if (terms.seen)
        w.held = [&]() -> Error {
            FolderView now{LoadConfig(), IsInstalled(addons)};
            if (now == *terms.seen)
                return {};
            out.changed = now;
            out.overtaken = overtaken(now, addons, release, terms.keep);
            if (out.overtaken == Overtaken::No)
                return {};
            // Not shown: the caller words what it does instead.
            return Error("overtaken");
        };
    out.failed = Install(client, ctx, addons, release, w);
    if (out.overtaken != Overtaken::No)
        out.failed = {};
    return out;
}

std::string InstallingFromText(const std::string& name) {
    // TRANSLATORS: %s is the name of the archive file the player chose; shown while it is
    // unpacked, checked and put in place.
    return trf("Installing from %s\xE2\x80\xA6", {name});
}

std::string InstalledFromText(const std::string& name) {
    // TRANSLATORS: %s is the name of the archive file the player chose, e.g. "velmo-ui-main.zip";
    // /reload is the game's chat command and stays as it is.
    return trf("Installed Velmo UI from %s. Restart the game, or type /reload if it's running.", {name});
}

Config ChosenSettings(const ChosenArchive& archive, const std::string& addons) {
    if (archive.commit.empty())
        return {addons, "", "", ""};
    std::string file = std::string(addon::archivePrefix) + archive.commit.substr(0, addon::shortCommit) +
                       std::string(addon::archiveSuffix);
    return {addons, archive.commit, file, ""};
}

InstallOutcome InstallChosenAndRemember(const ChosenArchive& archive, const std::string& addons,
                                        const InstallWatch& watch) {
    InstallOutcome out;
    out.failed = InstallChosen(archive, addons, remembering(watch, out, [&] { return ChosenSettings(archive, addons); }));
    return out;
}

} // namespace velmo
