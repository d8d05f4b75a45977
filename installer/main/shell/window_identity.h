// What ties the window to the desktop entry: its class (X11) or app id
// (Wayland), and its icon.
#pragma once

struct SDL_Window;

namespace velmo {

// Before SDL starts: the class the desktop entry's StartupWMClass names.
// A value already in the environment wins.
void nameWindowClass();
// The built-in icon on the window; a failure only leaves the default icon.
void setWindowIcon(SDL_Window* win);

} // namespace velmo
