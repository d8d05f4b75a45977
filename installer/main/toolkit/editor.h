// The one-line text editor: ImGui's input field on the page's terms (the
// page's focus, X11's middle-click paste, Escape keeps the text).
#pragma once

#include "widget_state.h"
#include "widgets.h"

#include <string>
#include <string_view>

namespace velmo {

// The editor on a bg rectangle, inset 9 dp above and below, 10 dp at the
// sides, showing hint while empty; its edits arrive as ed.events.
Widget editorBox(Editor& ed, std::string hint);

// Pasted text for the one-line editor: each line break becomes one space.
std::string oneLine(std::string_view text);

} // namespace velmo
