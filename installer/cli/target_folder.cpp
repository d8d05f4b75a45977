#include "target_folder.h"

#include "addon.h"
#include "config.h"
#include "fsops.h"
#include "release.h"
#include "resolve.h"
#include "translate.h"

#include <filesystem>

namespace velmo::cli {

namespace {

// A relative path is the shell's, so it is taken from the working folder:
// the settings must never remember a folder relative to wherever we ran.
std::string fromWorkingFolder(const std::string& given) {
    std::string_view t = trimSpace(given);
    if (t.empty() || t.front() == '/' || t.front() == '~')
        return given;
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? given : (cwd / std::string(t)).string();
}

} // namespace

Result<Folder> chooseFolder(const std::optional<std::string>& given) {
    Folder f;
    f.cfg = LoadConfig();
    if (given) {
        Result<std::string> addons = ResolveAddOns(fromWorkingFolder(*given));
        if (!addons)
            return addons.error();
        f.addons = addons.value();
    } else if (f.cfg.AddOns.empty()) {
        // TRANSLATORS: --folder is an option and stays as it is; PATH as in the --help text.
        return Error(tr("No game folder is remembered yet. Give one with --folder PATH."));
    } else {
        f.addons = f.cfg.AddOns;
    }
    // Nothing is fetched for a folder that can't take the add-on.
    Result<std::string> part = ExistingPart(f.addons);
    if (!part && !given)
        // TRANSLATORS: follows the sentence that the remembered folder isn't there any more; --folder
        // is an option and stays as it is; PATH as in the --help text.
        return Error(part.error().text() + " " + tr("Give the game folder with --folder PATH."));
    if (Error e = CheckTarget(f.addons))
        return e;
    f.installed = IsInstalled(f.addons);
    // The remembered folder by what it is, not how it was spelt: through a link or not, it is the same.
    if (f.installed && !f.cfg.AddOns.empty() && fs::sameFile(f.addons, f.cfg.AddOns)) {
        f.commit = f.cfg.Installed;
        f.kept = !f.commit.empty() && f.cfg.Kept == f.commit;
    }
    return f;
}

std::string installedText(const Folder& f) {
    if (!f.installed)
        // TRANSLATORS: the value of the "Installed" line: the add-on (Velmo UI) is not in the folder.
        return trc("installed version", "Not installed");
    if (f.commit.empty())
        // TRANSLATORS: the value of the "Installed" line: the add-on is in the folder, but not which version.
        return tr("Installed (version unknown)");
    return ReleaseName(f.cfg.File);
}

bool keptBack(const Folder& f, const Release& newest) { return f.kept && f.commit != newest.Commit; }

std::string keptText(const Folder& f, const Release& newest) {
    // TRANSLATORS: %1$s is the installed version the player chose, %2$s the newest, each shown as
    // e.g. "2026-12-01 · 3fa9c1e" (date and short commit id); %3$s is the newest's short commit id.
    // velmo-ui-installer, --update and --commit stay as they are; "Update" is the window's button.
    return trf("Kept at %1$s; the newest is %2$s. To update, press Update in the window, or run "
               "velmo-ui-installer --update --commit %3$s",
               {ReleaseName(f.cfg.File), newest.Name(), newest.Commit.substr(0, addon::shortCommit)});
}

} // namespace velmo::cli
