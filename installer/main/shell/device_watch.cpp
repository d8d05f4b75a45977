/*
 * A thread sleeps in poll on two descriptors: inotify, whose news becomes an SDL event, and a
 * pipe, through which the destructor ends it.
 */
#include "device_watch.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace velmo {

DeviceWatch::DeviceWatch(Uint32 event) : event_(event) {
    int pipeFds[2];
    fs::Fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    // udev makes a device's node, then sets who may open it: both are worth a look.
    if (!watch || ::inotify_add_watch(watch.get(), "/dev/input", IN_CREATE | IN_ATTRIB) < 0 ||
        ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    inotify_ = std::move(watch);
    stopRead_ = fs::Fd(pipeFds[0]);
    stopWrite_ = fs::Fd(pipeFds[1]);
    // Started last, as run() reads the descriptors; after an early return thread_ is not joinable,
    // which the destructor checks.
    thread_ = std::thread([this] { run(); });
}

DeviceWatch::~DeviceWatch() {
    if (!thread_.joinable())
        return;
    const char stop = 0;
    // Retried after a signal: without the byte, poll has no timeout and join() would wait on.
    while (::write(stopWrite_.get(), &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
}

void DeviceWatch::run() const {
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    alignas(inotify_event) char buf[4096];
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        bool seen = false;
        // Reads until the queue is empty, so a burst gives one event; IN_NONBLOCK makes the last
        // read fail instead of blocking.
        while (::read(inotify_.get(), buf, sizeof buf) > 0)
            seen = true;
        if (seen) {
            SDL_Event e{};
            e.type = event_;
            SDL_PushEvent(&e);
        }
    }
}

} // namespace velmo
