// A notification service for tests: owns org.freedesktop.Notifications on the
// session bus ($DBUS_SESSION_BUS_ADDRESS) and appends one line per Notify call
// to a file, its fields separated by tabs: app name, icon, summary, body and
// the desktop-entry hint (tabs and line ends in them written as \t and \n).
//
//   velmo-test-notifications RECORD-FILE READY-FILE
//
// READY-FILE is made once the name is owned. Runs until killed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <systemd/sd-bus.h>

namespace {

struct BusClose {
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};

const char* recordFile = nullptr;
unsigned lastId = 0;

std::string escaped(const char* s) {
    std::string out;
    for (; *s; ++s)
        out += *s == '\t' ? std::string("\\t") : *s == '\n' ? std::string("\\n") : std::string(1, *s);
    return out;
}

// The desktop-entry hint from a{sv}; other hints are passed over.
int readHints(sd_bus_message* m, std::string& desktopEntry) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0)
        return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0)
            return r;
        const char* value = nullptr;
        if (std::strcmp(key, "desktop-entry") == 0 && sd_bus_message_read(m, "v", "s", &value) >= 0)
            desktopEntry = value;
        else if ((r = sd_bus_message_skip(m, "v")) < 0)
            return r;
        if ((r = sd_bus_message_exit_container(m)) < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(m);
}

int onNotify(sd_bus_message* m, void*, sd_bus_error*) {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    uint32_t replaces = 0;
    int r = sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
    if (r < 0)
        return r;
    if ((r = sd_bus_message_skip(m, "as")) < 0)
        return r;
    std::string desktopEntry;
    if ((r = readHints(m, desktopEntry)) < 0)
        return r;
    // Recorded before the answer: once the caller has it, the line is there.
    std::FILE* f = std::fopen(recordFile, "a");
    if (!f)
        return -errno;
    std::fprintf(f, "%s\t%s\t%s\t%s\t%s\n", escaped(app).c_str(), escaped(icon).c_str(), escaped(summary).c_str(),
                 escaped(body).c_str(), escaped(desktopEntry.c_str()).c_str());
    std::fclose(f);
    return sd_bus_reply_method_return(m, "u", ++lastId);
}

const sd_bus_vtable vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int fail(const char* what, int r) {
    std::fprintf(stderr, "velmo-test-notifications: %s: %s\n", what, std::strerror(-r));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmo-test-notifications RECORD-FILE READY-FILE\n");
        return 2;
    }
    recordFile = argv[1];
    sd_bus* raw = nullptr;
    int r = sd_bus_open_user(&raw);
    std::unique_ptr<sd_bus, BusClose> bus(raw);
    if (r < 0)
        return fail("no session bus", r);
    sd_bus_slot* slot = nullptr;
    r = sd_bus_add_object_vtable(bus.get(), &slot, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 vtable, nullptr);
    std::unique_ptr<sd_bus_slot, SlotUnref> owned(slot);
    if (r < 0)
        return fail("add object", r);
    if ((r = sd_bus_request_name(bus.get(), "org.freedesktop.Notifications", 0)) < 0)
        return fail("request name", r);
    std::FILE* ready = std::fopen(argv[2], "w");
    if (!ready)
        return fail("ready file", -errno);
    std::fclose(ready);
    for (;;) {
        r = sd_bus_process(bus.get(), nullptr);
        if (r < 0)
            return fail("process", r);
        if (r == 0 && (r = sd_bus_wait(bus.get(), UINT64_MAX)) < 0 && r != -EINTR)
            return fail("wait", r);
    }
}
