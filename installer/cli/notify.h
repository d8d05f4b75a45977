// Desktop notifications: what an unattended --update did, shown by the
// freedesktop notification service on the user's session bus.
#pragma once

#include "result.h"

#include <string>

namespace velmo::cli {

// Asks the notification service to show one notification with the program's
// icon and desktop entry, waiting a few seconds at most for its answer.
// The reason it was not shown (no session bus, no service), or no error.
Error notifyDesktop(const std::string& summary, const std::string& body);

} // namespace velmo::cli
