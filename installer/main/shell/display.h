// The desktop's display server: which of SDL's drivers reaches it, how
// large a dp is on X11, and what a lost connection means.
#pragma once

#include <mutex>
#include <string>

struct SDL_Window;

namespace velmo {

// Sets SDL's driver order before SDL_Init. SDL_VIDEODRIVER in the
// environment wins. Wayland is tried only where a compositor's socket is
// there, and first only when libdecor can give the window a title bar and a
// close button; otherwise X11 (XWayland) comes first.
void chooseVideoDriver();

// Device pixels per dp on X11, from Xft.dpi in the X resource database as
// GTK and Qt read it (96 → 1, 144 → 1.5, 192 → 2); 1 when it is not set.
float xftScale();

// Xlib's own input method (SDL's without an input method server) reads the
// locale's Compose table, thousands of lines and some 12 ms, at every start
// unless it finds the table cached: where XCOMPOSECACHE points, else in
// ~/.compose-cache when that folder exists, and never for root. The folder
// for it: empty when the player has one of those, else ours in the program's
// cache folder, made here; empty when it can't be.
std::string composeCacheFolder();
// Points XCOMPOSECACHE there. Call before any thread: Xlib reads it later.
void keepComposeCache();

// On X11, a lost connection ends the process with the one log line and
// status 1, instead of Xlib's own message and exit().
void sayLostXConnectionOnce();
// From then on it ends only with mu held, like a normal close; on the
// thread whose frame holds mu itself, at once. Safe on any thread.
void endUnderStateLock(std::mutex* mu);
// Whether the calling thread's frame holds mu.
void frameHoldsStateLock(bool held);

// Whether SDL's connection to the Wayland compositor of this window failed.
bool waylandConnectionLost(SDL_Window* win);

} // namespace velmo
