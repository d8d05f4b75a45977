// The update check: asks the service for the newest release; and the
// settings file read again, for what another process (the timer, a launcher,
// another window) changed in it.
#pragma once

namespace velmo {

struct UI;

// One update check; blocks its thread. Takes in the settings as they are
// now, marks the check as running, then stores the new release or the
// message, each through later.
void check(UI& ui);
// The check button's action, with mu held: a check on its own task.
void startCheck(UI& ui);

// Reads the settings file and the remembered folder; blocks its thread. When
// they changed and no install runs, the record takes them in, through later.
void takeInSettings(UI& ui);
// The same on its own task, when the window gets the focus; with mu held or not.
void startTakeInSettings(UI& ui);

} // namespace velmo
