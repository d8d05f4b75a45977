// The page's panels, drawn inside the frame with the lock held.
#pragma once

#include "widgets.h"

namespace velmo {

struct UI;

Dims folder(UI& ui, const Ctx& c);
Dims state(UI& ui, const Ctx& c);
Dims changes(UI& ui, const Ctx& c);
// "Found on this computer" and its choices; nothing when nothing was found.
Widget foundList(UI& ui);

} // namespace velmo
