// What the window does before its first frame.
#pragma once

#include <functional>
#include <memory>

namespace velmo {

struct UI;
struct Theme;
class HttpClient;

// Builds the record: loads the settings, puts back an install the last run
// was cut off in, probes the installed copy, and starts the game search and
// the first update check. With checkNow false the check is shown as begun
// and left to the caller's startCheck (the window's, after its first frame).
std::unique_ptr<UI> newUI(const Theme* th, const HttpClient* client, std::function<void()> redraw,
                          bool checkNow = true);

} // namespace velmo
