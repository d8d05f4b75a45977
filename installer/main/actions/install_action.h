// The install button's action and the task behind it, and the Stop button.
// (The install itself is the core's, in install.h.)
#pragma once

#include "records.h"

#include <memory>
#include <string>

namespace velmo {

struct UI;

// With mu held, when canInstall holds: fixes the target folder and the
// release, marks the window busy and starts the install task.
void install(UI& ui);
// The same for one version of the release's list (Release holds its commit
// and archive name).
void install(UI& ui, std::shared_ptr<const Release> version);
// "Install from a file…": whether it can be pressed (a target folder, no
// install running; the service need not answer), and, with mu held, the
// desktop's file dialog, then the chosen archive installed into the target.
bool canInstallFromFile(const UI& ui);
void installFromFile(UI& ui);
// Stop, while the download can still be stopped; a late click is dropped.
void stop(UI& ui);

} // namespace velmo
