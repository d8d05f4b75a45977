// The page: one frame's event phase and the column of panels, laid out with
// the state lock held.
#pragma once

#include "theme.h"

#include <string>

namespace velmo {

struct UI;
class Frame;

// What the page's fixed texts need in the atlas before the first frame.
Glyphs pageGlyphs();

// Texts that every first frame of the page shows, in the player's language:
// what Noto Sans lacks of them is looked up in the desktop's fonts while the
// window opens.
std::string pageTexts();

// The event phase, then the page column.
void layout(UI& ui, Frame& f);
// One frame between ImGui::NewFrame and ImGui::Render: the page's full-size
// ImGui window, laid out under mu. Returns whether input waits for the next frame.
bool pageFrame(UI& ui, Frame& f);

// The what's-new list's title, with the count of changes since the installed one.
std::string changesTitle(const UI& ui);
// A path as the page shows it: the home folder as "~".
std::string displayPath(const std::string& p);

} // namespace velmo
