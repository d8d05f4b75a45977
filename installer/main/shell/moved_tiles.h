// Scrolling without drawing: a changed tile that holds exactly what the
// last frame held a whole number of rows lower or higher (the list moved)
// is copied from there within the window's pixels, and only the rows that
// came into view, or changed besides, are drawn. Exact by construction:
// a tile is moved only when every operation reaching it draws, relative to
// the tile, what the operations reaching its source drew there.
#pragma once

#include <cstdint>
#include <vector>

namespace velmo {

class Canvas;
class Damage;
class FrameOps;

// How many rows the frame's content most likely moved up since the last
// frame (negative: down), told by where the same glyphs stand (both
// frames' glyph rows found); 0: none. Only a guess: movedTiles checks it.
int movedBy(const FrameOps& now, const FrameOps& last, int height);

// Of the changed tiles, those whose pixels are the last frame's dy rows
// lower, inside the frame.
std::vector<uint8_t> movedTiles(const Damage& damage, FrameOps& now, FrameOps& last, const std::vector<uint8_t>& changed,
                                int dy);

// Copies the marked tiles' pixels from dy rows lower in the canvas, in the
// order that reads every row before it is written.
void moveTiles(Canvas& canvas, const Damage& damage, const std::vector<uint8_t>& moved, int dy);

} // namespace velmo
