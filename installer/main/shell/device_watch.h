// Wakes the window when an input device appears or changes (a controller
// plugged in), so that nothing polls while no controller is there: a thread
// that sleeps on inotify over /dev/input and pushes one SDL event for each
// change it sees.
#pragma once

#include "fsops.h"

#include <SDL.h>
#include <thread>

namespace velmo {

class DeviceWatch {
public:
    // Pushes an event of this type; without /dev/input (a container) it watches nothing.
    explicit DeviceWatch(Uint32 event);
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

private:
    void run() const;

    Uint32 event_;
    fs::Fd inotify_, stopRead_, stopWrite_;
    std::thread thread_;
};

} // namespace velmo
