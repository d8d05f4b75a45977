// Which parts of the window changed since the last frame shown. The window
// is cut into tiles; each tile keeps a hash of the triangles that reach into
// it, in drawing order, and a tile whose hash differs from the last frame's
// is drawn again. What draws the same pixels hashes the same, so hover, a
// caret or a new list entry redraw only where they are.
#pragma once

#include <SDL_rect.h>
#include <cstdint>
#include <vector>

namespace velmo {

class Damage {
public:
    // Starts a frame of w × h pixels.
    void begin(int w, int h);
    // What draws into the pixels x0 ≤ x < x1, y0 ≤ y < y1 (within the frame).
    void add(uint64_t hash, int x0, int y0, int x1, int y1);
    // The rectangles whose tiles differ from the last frame's, merged, or
    // the whole frame when the size changed or forget() was called. This
    // frame becomes the last one.
    std::vector<SDL_Rect> end();
    // The last frame's pixels are gone (a new atlas, new pixels): redraw all.
    void forget() { whole_ = true; }

    static constexpr int tile = 64;

private:
    int w_ = 0, h_ = 0, cols_ = 0, rows_ = 0;
    bool whole_ = true;
    std::vector<uint64_t> now_, last_;
};

// One more value into a running hash.
inline uint64_t mixHash(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 12) + (h >> 4);
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
}

} // namespace velmo
