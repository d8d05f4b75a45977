// libsystemd's sd-bus speaks to the bus: a small C library that every systemd
// desktop has already, with blocking calls and no main loop to run (GLib's
// GDBus would bring its own loop and type system into a program that has neither).
#include "notify.h"

#include "translate.h"

#include <cstdint>
#include <memory>
#include <systemd/sd-bus.h>

namespace velmo::cli {

namespace {

struct BusClose {
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error freed when it goes.
struct BusError {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    BusError() = default;
    ~BusError() { sd_bus_error_free(&e); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
};

constexpr uint64_t answerWithinUsec = 5'000'000;  // a notification service answers at once, or not at all

const char* const service = "org.freedesktop.Notifications";

Error notShown(const std::string& reason) {
    // TRANSLATORS: the reason follows, joined as in "%1$s: %2$s".
    return Error::caused(tr("No desktop notification"), Error(reason));
}

Error callFailed(const BusError& err, int r) {
    if (sd_bus_error_has_name(&err.e, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
        sd_bus_error_has_name(&err.e, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
        return notShown(tr("no notification service is running"));
    if (sd_bus_error_is_set(&err.e) && err.e.message)
        return notShown(err.e.message);
    return notShown(reasonText(-r));
}

} // namespace

Error notifyDesktop(const std::string& summary, const std::string& body) {
    sd_bus* raw = nullptr;
    int r = sd_bus_open_user(&raw);
    Bus bus(raw);
    if (r < 0)
        return notShown(tr("no session bus"));
    (void)sd_bus_set_method_call_timeout(bus.get(), answerWithinUsec);
    BusError err;
    sd_bus_message* reply = nullptr;
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    r = sd_bus_call_method(bus.get(), service, "/org/freedesktop/Notifications", service, "Notify", &err.e, &reply,
                           "susssasa{sv}i", "Velmo UI Installer", uint32_t{0}, VELMO_APP_ID, summary.c_str(),
                           body.c_str(), 0, 1, "desktop-entry", "s", VELMO_APP_ID, int32_t{-1});
    Message owned(reply);
    if (r < 0)
        return callFailed(err, r);
    return {};
}

} // namespace velmo::cli
