#include "moved_tiles.h"

#include "damage.h"
#include "draw_ops.h"
#include "pixel_paths.h"

#include <algorithm>
#include <cstdlib>

namespace velmo {

namespace {

using Votes = std::vector<std::pair<int, int>>;  // rows moved, glyphs that say so

void vote(Votes& votes, int dy) {
    auto v = std::find_if(votes.begin(), votes.end(), [dy](const auto& p) { return p.first == dy; });
    if (v == votes.end())
        votes.emplace_back(dy, 1);
    else
        ++v->second;
}

} // namespace

int movedBy(const FrameOps& now, const FrameOps& last, int height) {
    const std::vector<uint64_t>& keys = now.glyphKeys();
    if (keys.empty() || last.glyphKeys().empty())
        return 0;
    // Up to a thousand glyphs spread over the frame, each matched to the
    // same glyph, after the same two, in the same column of the last frame.
    // Only glyphs that stand once in each frame tell.
    Votes votes;
    const size_t step = std::max<size_t>(1, keys.size() / 1024);
    for (size_t i = 0; i < keys.size(); i += step) {
        const FrameOps::GlyphRow* is = now.glyphRow(keys[i]);
        const FrameOps::GlyphRow* was = last.glyphRow(keys[i]);
        if (!is || is->count != 1 || !was || was->count != 1)
            continue;
        const int dy = was->row - is->row;
        if (dy != 0 && std::abs(dy) < height)
            vote(votes, dy);
    }
    auto byCount = [](const auto& a, const auto& b) { return a.second < b.second; };
    auto best = std::max_element(votes.begin(), votes.end(), byCount);
    return best != votes.end() && best->second >= 3 ? best->first : 0;
}

namespace {

// The operations reaching band (within one column of tiles) in drawing
// order, each relative to the band's top, into one hash.
uint64_t bandOf(const FrameOps& f, const SDL_Rect& band) {
    const int tx = band.x / Damage::tile;
    const int ty0 = band.y / Damage::tile, ty1 = (band.y + band.h - 1) / Damage::tile;
    const std::vector<uint32_t>& a = f.inTile(tx, ty0);
    const std::vector<uint32_t>& b = f.inTile(tx, ty1);
    uint64_t h = 0x5ca1ab1e;
    auto take = [&](uint32_t n) {
        const DrawOp& op = f.ops()[n];
        if (overlaps(op.reach, band))
            h = mixHash(h, bandHash(op, band));
    };
    // Both lists ascend: merged, each operation once.
    size_t i = 0, j = ty1 != ty0 ? 0 : b.size();
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i] < b[j])) {
            take(a[i++]);
        } else {
            if (i < a.size() && a[i] == b[j])
                ++i;
            take(b[j++]);
        }
    }
    return h;
}

} // namespace

std::vector<uint8_t> movedTiles(const Damage& damage, FrameOps& now, FrameOps& last, const std::vector<uint8_t>& changed,
                                int dy) {
    std::vector<uint8_t> moved(changed.size(), 0);
    now.bucket(Damage::tile);
    last.bucket(Damage::tile);
    const int t = Damage::tile;
    for (int ty = 0; ty < damage.rows(); ++ty)
        for (int tx = 0; tx < damage.cols(); ++tx) {
            const size_t i = size_t(ty) * size_t(damage.cols()) + size_t(tx);
            const SDL_Rect band{tx * t, ty * t, std::min(t, damage.width() - tx * t),
                                std::min(t, damage.height() - ty * t)};
            const SDL_Rect source{band.x, band.y + dy, band.w, band.h};
            if (!changed[i] || source.y < 0 || source.y + source.h > damage.height())
                continue;
            moved[i] = bandOf(now, band) == bandOf(last, source);
        }
    return moved;
}

void moveTiles(Canvas& canvas, const Damage& damage, const std::vector<uint8_t>& moved, int dy) {
    const int t = Damage::tile, cols = damage.cols();
    // Moving up, each row's source lies below it: top to bottom reads every
    // source before a later row overwrites it; moving down, bottom to top.
    for (int k = 0; k < damage.rows(); ++k) {
        const int ty = dy > 0 ? k : damage.rows() - 1 - k;
        for (int tx = 0; tx < cols;) {
            if (!moved[size_t(ty) * size_t(cols) + size_t(tx)]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < cols && moved[size_t(ty) * size_t(cols) + size_t(end)])
                ++end;
            const int x1 = std::min(end * t, damage.width()), y1 = std::min((ty + 1) * t, damage.height());
            canvas.moveRows({tx * t, ty * t, x1 - tx * t, y1 - ty * t}, dy);
            tx = end;
        }
    }
}

} // namespace velmo
