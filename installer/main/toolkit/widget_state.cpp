/*
 * Cuts out the selected text and moves the keyboard focus by finding `on` among the stops in
 * `last`; an empty `last` leaves the focus where it is.
 */
#include "widget_state.h"

#include <algorithm>

namespace velmo {

std::string TextSelection::selected() const {
    // Either end may come first, and both are clamped: anchor 9 and caret 2 in 5 bytes give 2 to
    // 5.
    const size_t lo = std::min({anchor, caret, text.size()}), hi = std::min(std::max(anchor, caret), text.size());
    return text.substr(lo, hi - lo);
}

namespace {

auto findStop(const std::vector<FocusStop>& stops, const void* who) {
    return std::find_if(stops.begin(), stops.end(), [who](const FocusStop& s) { return s.who == who; });
}

} // namespace

void Focus::step(bool back) {
    visible = true;
    if (last.empty())
        return;
    const size_t n = last.size();
    auto it = findStop(last, on);
    if (it != last.end()) {
        size_t i = static_cast<size_t>(it - last.begin());
        // Adding n - 1 steps back without unsigned underflow: of 3 stops, 0 goes to (0 + 2) % 3 =
        // 2.
        on = last[(i + (back ? n - 1 : 1)) % n].who;
        return;
    }
    // The focused element is gone: go on from its neighbour when that is still there.
    const void* near = back ? before : after;
    on = findStop(last, near) != last.end() ? near : back ? last.back().who : last.front().who;
}

const FocusStop* Focus::current() const {
    auto it = findStop(last, on);
    return it != last.end() ? &*it : nullptr;
}

bool Focus::besideOnLine(bool back) const {
    auto it = findStop(last, on);
    if (it == last.end() || (back ? it == last.begin() : it + 1 == last.end()))
        return false;
    const FocusStop& other = back ? *(it - 1) : *(it + 1);
    const float middle = (other.top + other.bottom) / 2;
    // For a stop from 0 to 20, a neighbour at 4 to 16 (middle 10) counts, one at 20 to 40 (middle
    // 30) does not.
    return middle > it->top && middle < it->bottom;
}

} // namespace velmo
