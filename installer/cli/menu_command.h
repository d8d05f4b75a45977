// --add-to-menu and --remove-from-menu: this copy of the program in the
// desktop's menu for the user alone (~/.local/share), wherever it was unpacked.
#pragma once

#include <string>

namespace velmo::cli {

// Writes the desktop entry, pointing at this program's absolute path, and its
// icons; run again after the folder moved, it points the entry at the new place.
int runAddToMenu();
// Takes away what runAddToMenu wrote.
int runRemoveFromMenu();

// The desktop entry's Exec value that starts `program` as it is named, quoted
// and escaped as desktops read Exec lines: a name with a reserved character in
// quotes, percent signs doubled, then the escapes of the entry's string value.
std::string execValue(const std::string& program);
// The installed entry `entry` made to start `program` (Exec and TryExec), and marked as ours.
std::string pointedAt(const std::string& entry, const std::string& program);

} // namespace velmo::cli
