#include "chosen_version.h"

#include "install_action.h"
#include "release.h"
#include "translate.h"
#include "ui.h"

namespace velmo {

void chooseVersion(UI& ui) {
    const std::vector<Change>& changes = ui.release->Changes;
    if (ui.versionEntry >= changes.size())
        return;
    if (ui.versionEntry == 0) {
        install(ui);  // the newest: what the install button does
        return;
    }
    Result<Release> r = ReleaseAt(*ui.release, changes[ui.versionEntry].Commit);
    ui.status.clear();
    ui.err.clear();
    if (!r) {
        // Nothing was tried: the reason, a sentence of its own, says why not.
        ui.err = r.error().text();
        return;
    }
    ui.chosen = std::make_shared<const Release>(std::move(r).value());
}

void installChosen(UI& ui) {
    // install resets ui.chosen itself, so the release is moved out first.
    std::shared_ptr<const Release> chosen = std::move(ui.chosen);
    ui.chosen.reset();
    install(ui, chosen);
}

void dropChosen(UI& ui) { ui.chosen.reset(); }

} // namespace velmo
