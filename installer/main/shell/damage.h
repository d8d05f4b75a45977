// Which parts of the window changed since the last frame shown. The window
// is cut into tiles; each tile keeps a hash of what draws into it, in
// drawing order, and a tile whose hash differs from the last frame's is
// drawn again. What draws the same pixels hashes the same, so hover, a
// caret or a new list entry redraw only where they are.
#pragma once

#include <SDL_rect.h>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velmo {

class Damage {
public:
    // Starts a frame of w × h pixels.
    void begin(int w, int h);
    // What draws into the pixels x0 ≤ x < x1, y0 ≤ y < y1 (within the frame).
    void add(uint64_t hash, int x0, int y0, int x1, int y1);
    // Which tiles differ from the last frame's, row by row; all of them when
    // the size changed or forget() was called.
    std::vector<uint8_t> changed() const;
    // Whether the last frame's pixels are unknown (nothing of them can be kept).
    bool whole() const { return whole_; }
    // This frame becomes the last one.
    void next();
    // The last frame's pixels are gone (a new atlas, new pixels): redraw all.
    void forget() { whole_ = true; }

    // The tiles marked in mask as rectangles, merged: runs in a row, and runs
    // over the same columns in consecutive rows.
    std::vector<SDL_Rect> rects(const std::vector<uint8_t>& mask) const;

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    int width() const { return w_; }
    int height() const { return h_; }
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

// A float's bits, to hash it exactly.
inline uint64_t bitsOf(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

} // namespace velmo
