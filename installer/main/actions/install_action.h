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
// Stop, while the download can still be stopped; a late click is dropped.
void stop(UI& ui);

} // namespace velmo
