// Installing a version chosen from the what's-new list: the newest goes in as
// the install button puts it; an older one is asked about first.
#pragma once

namespace velmo {

struct UI;

// "Install this version" on ui.versionEntry, with mu held, when canInstall holds.
void chooseVersion(UI& ui);
// The question's "Replace" (or "Install"): the chosen version goes in.
void installChosen(UI& ui);
// "Cancel" or Escape: nothing changes.
void dropChosen(UI& ui);

} // namespace velmo
