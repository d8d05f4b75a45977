#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmo::testing {

// Polls pred every `every` until it holds or the limit passes; its last answer.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20),
                       std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(every);
    }
    return pred();
}

} // namespace velmo::testing
