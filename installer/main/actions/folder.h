// The folder actions: what typing, the folder dialog, a found game and the
// Change and Cancel buttons do to the target folder.
#pragma once

namespace velmo {

struct UI;

// Resolves the editor's text to an AddOns folder or to the message that
// says what is wrong; with mu held. A folder that newly becomes the target
// is put right on its own task when an install into it was cut off.
void validate(UI& ui);
// The folder dialog action; runs on its own task.
void browse(UI& ui);
// The Browse button's action, with mu held: the dialog on its own task.
void startBrowse(UI& ui);
// A click on a found folder puts it into the editor, as a dialog pick does.
void pickFound(UI& ui);
// "Change": the editor opens on the remembered folder, and the search for
// game folders runs again.
void change(UI& ui);
// "Cancel": back to the remembered folder.
void cancelChange(UI& ui);

} // namespace velmo
