/*
 * Sums what each frame draws into one hash per tile and compares it with the previous frame's.
 * begin() clears the new sums, add() mixes drawing into them and changed() compares; next() then
 * swaps the two arrays, so changed() has to be asked before it.
 */
#include "damage.h"

#include <algorithm>

namespace velmo {

void Damage::begin(int w, int h) {
    if (w != w_ || h != h_) {
        w_ = w;
        h_ = h;
        // Rounded up, so a cut-off tile at the edge counts: 130 pixels give (130 + 63) / 64 = 3
        // columns.
        cols_ = (w + tile - 1) / tile;
        rows_ = (h + tile - 1) / tile;
        last_.assign(size_t(cols_) * size_t(rows_), 0);
        whole_ = true;
    }
    now_.assign(size_t(cols_) * size_t(rows_), 0);
}

void Damage::add(uint64_t hash, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w_);
    y1 = std::min(y1, h_);
    if (x1 <= x0 || y1 <= y0)
        return;
    // x1 and y1 are exclusive, hence the minus one: pixels 0 to 64 touch only column 0.
    for (int ty = y0 / tile; ty <= (y1 - 1) / tile; ++ty)
        for (int tx = x0 / tile; tx <= (x1 - 1) / tile; ++tx) {
            uint64_t& t = now_[size_t(ty) * size_t(cols_) + size_t(tx)];
            t = mixHash(t, hash);
        }
}

std::vector<uint8_t> Damage::changed() const {
    std::vector<uint8_t> out(now_.size(), 1);
    if (!whole_)
        for (size_t i = 0; i < now_.size(); ++i)
            out[i] = now_[i] != last_[i];
    return out;
}

void Damage::next() {
    whole_ = false;
    // now_ is left with the older sums until begin() zeroes it.
    now_.swap(last_);
}

std::vector<SDL_Rect> Damage::rects(const std::vector<uint8_t>& mask) const {
    std::vector<SDL_Rect> out;
    // Runs of marked tiles in each row; a run spanning the same columns as
    // one in the row above grows that rectangle instead.
    std::vector<SDL_Rect> open;  // rectangles that reach the row above
    for (int ty = 0; ty < rows_; ++ty) {
        std::vector<SDL_Rect> row;
        const uint8_t* marked = mask.data() + size_t(ty) * size_t(cols_);
        for (int tx = 0; tx < cols_;) {
            if (!marked[tx]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < cols_ && marked[end])
                ++end;
            // Cut at the frame's edge: 130 pixels wide, the third tile starts at 128 and is 2
            // wide.
            SDL_Rect r{tx * tile, ty * tile, std::min(end * tile, w_) - tx * tile, std::min((ty + 1) * tile, h_) - ty * tile};
            auto above = std::find_if(open.begin(), open.end(), [&r](const SDL_Rect& o) { return o.x == r.x && o.w == r.w; });
            if (above != open.end()) {
                above->h += r.h;
                row.push_back(*above);
                // Taken out of open, so that what remains there after the row is finished and goes
                // to out.
                open.erase(above);
            } else {
                row.push_back(r);
            }
            tx = end;
        }
        out.insert(out.end(), open.begin(), open.end());  // ended in the row above
        open.swap(row);
    }
    out.insert(out.end(), open.begin(), open.end());
    return out;
}

} // namespace velmo
