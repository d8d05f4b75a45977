#include "interrupt.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmo::cli {

namespace {

constexpr char interruptByte = 1;
constexpr char quitByte = 0;

// The pipe's write end, for the handler.
std::atomic<int> signalFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free atomic");

// Async-signal-safe: one write, errno kept.
extern "C" void onInterrupt(int) {
    int saved = errno;
    int fd = signalFd.load();
    if (fd >= 0)
        (void)!::write(fd, &interruptByte, 1);
    errno = saved;
}

} // namespace

StopOnInterrupt::StopOnInterrupt(Context& ctx) : ctx_(ctx) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;  // Ctrl+C then ends the program as usual; the install's own safety holds
    readEnd_ = fs::Fd(fds[0]);
    writeEnd_ = fs::Fd(fds[1]);
    // A full pipe must never block the handler; one byte already waiting is enough.
    ::fcntl(writeEnd_.get(), F_SETFL, O_NONBLOCK);
    watcher_ = std::thread([this] { watch(); });
    signalFd.store(writeEnd_.get());
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    installed_ = ::sigaction(SIGINT, &sa, &previous_) == 0;
}

StopOnInterrupt::~StopOnInterrupt() {
    if (installed_)
        ::sigaction(SIGINT, &previous_, nullptr);
    signalFd.store(-1);
    if (watcher_.joinable()) {
        // The quit byte may wait behind a full pipe; the watcher drains it.
        int fd = writeEnd_.get();
        ::fcntl(fd, F_SETFL, 0);
        while (::write(fd, &quitByte, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
}

void StopOnInterrupt::watch() {
    for (;;) {
        char b = quitByte;
        ssize_t n = ::read(readEnd_.get(), &b, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || b == quitByte)
            return;
        interrupted_.store(true);
        ctx_.cancel();
    }
}

} // namespace velmo::cli
