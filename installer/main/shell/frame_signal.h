// Frames shown, told to a benchmark outside the process: when VELMO_FRAME_FD
// names an open file descriptor (a pipe's writing end), one byte is written to
// it for every frame handed to the window system. Otherwise nothing is done
// beyond one test of a flag read once.
#pragma once

namespace velmo {

void signalFrameShown();

} // namespace velmo
