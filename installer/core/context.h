// A cancellation context handed to blocking network operations.
#pragma once

#include <atomic>

namespace velmo {

class Context {
public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

    // A context that is never cancelled.
    static const Context& background();

private:
    std::atomic<bool> cancelled_{false};
};

} // namespace velmo
