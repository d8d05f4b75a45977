// Ctrl+C while a command talks to the service cancels its Context, as the
// window's Stop button does: a download stops with nothing written.
#pragma once

#include "context.h"
#include "fsops.h"

#include <atomic>
#include <csignal>
#include <thread>

namespace velmo::cli {

// While alive, SIGINT cancels ctx instead of ending the program. The signal
// handler only writes a byte to a pipe; a watcher thread reads it and cancels.
// One at a time.
class StopOnInterrupt {
public:
    explicit StopOnInterrupt(Context& ctx);
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

    // Whether SIGINT came.
    bool interrupted() const { return interrupted_.load(); }

private:
    void watch();

    Context& ctx_;
    fs::Fd readEnd_, writeEnd_;
    struct sigaction previous_ {};
    bool installed_ = false;
    std::atomic<bool> interrupted_{false};
    std::thread watcher_;
};

} // namespace velmo::cli
