#include "widget_state.h"

#include <algorithm>

namespace velmo {

std::string TextSelection::selected() const {
    const size_t lo = std::min({anchor, caret, text.size()}), hi = std::min(std::max(anchor, caret), text.size());
    return text.substr(lo, hi - lo);
}

void Focus::step(bool back) {
    visible = true;
    if (last.empty())
        return;
    const size_t n = last.size();
    auto it = std::find(last.begin(), last.end(), on);
    if (it != last.end()) {
        size_t i = static_cast<size_t>(it - last.begin());
        on = last[(i + (back ? n - 1 : 1)) % n];
        return;
    }
    // The focused element is gone: go on from its neighbour when that is still there.
    const void* near = back ? before : after;
    on = std::find(last.begin(), last.end(), near) != last.end() ? near : back ? last.back() : last.front();
}

} // namespace velmo
