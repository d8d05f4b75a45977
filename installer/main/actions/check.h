// The update check: asks the service for the newest release.
#pragma once

namespace velmo {

struct UI;

// One update check; blocks its thread. Marks the check as running, then
// stores the new release or the message, each through later.
void check(UI& ui);
// The check button's action, with mu held: a check on its own task.
void startCheck(UI& ui);

} // namespace velmo
