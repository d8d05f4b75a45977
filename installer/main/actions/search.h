// The search for game folders on this computer, behind "Found on this computer".
#pragma once

namespace velmo {

struct UI;

// Starts a search on its own task, with mu held; its answer comes through
// later, and only the newest search's answer is taken.
void startSearch(UI& ui);

} // namespace velmo
