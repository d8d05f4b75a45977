// The desktop's folder and file pickers: a zenity-compatible program run as a child.
#pragma once

#include "result.h"

#include <string>

namespace velmo {

// The first of qarma, zenity and matedialog found on PATH; "zenity" when none is.
std::string dialogProgram();

// Runs the dialog and waits for it. The chosen folder, an error of kind
// Cancelled, or a failure (not startable, killed, or an unexpected status).
Result<std::string> pickFolder(const std::string& title, const std::string& start);

// The same for one file, offering only those matching pattern (e.g. "*.zip"),
// under filterName; start is a folder or file to open the dialog at.
Result<std::string> pickFile(const std::string& title, const std::string& start, const std::string& filterName,
                             const std::string& pattern);

} // namespace velmo
