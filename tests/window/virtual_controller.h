// The loopback test build's game controller: SDL's virtual one, plugged in,
// pressed and pulled out as the test writes over a pipe. Only the test
// build carries it; the installer itself has none of it.
#pragma once

namespace velmo::testing {

// With VELMO_VIRTUAL_CONTROLLER_FD set, reads its commands, one a line, on a
// thread of its own, each applied once SDL has seen the one before:
//   attach                  plug in a controller (waits until the program opened it)
//   button <button> <0|1>   press or release an SDL_GameControllerButton
//   axis <axis> <value>     move an SDL_GameControllerAxis (-32768 to 32767)
//   detach                  pull it out
void serveVirtualController();

} // namespace velmo::testing
