// The desktop's folder picker: a zenity-compatible program run as a child.
#pragma once

#include "result.h"

#include <string>

namespace velmo {

// The first of qarma, zenity and matedialog found on PATH; "zenity" when none is.
std::string dialogProgram();

// Runs the dialog and waits for it. The chosen folder, an error of kind
// Cancelled, or a failure (not startable, killed, or an unexpected status).
Result<std::string> pickFolder(const std::string& title, const std::string& start);

} // namespace velmo
