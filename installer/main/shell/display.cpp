#include "display.h"

#include "environment.h"
#include "fatal.h"
#include "fsops.h"
#include "translate.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmo {

namespace {

struct DlClose {
    void operator()(void* h) const { dlclose(h); }
};
using Library = std::unique_ptr<void, DlClose>;

bool isSocket(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A compositor's socket, where libwayland would look for it. Without one,
// SDL's Wayland driver is not even tried (libwayland would print its own
// complaint about XDG_RUNTIME_DIR).
bool waylandThere() {
    const std::string name = envValue("WAYLAND_DISPLAY"), runtime = envValue("XDG_RUNTIME_DIR");
    if (!name.empty() && name[0] == '/')
        return isSocket(name);
    if (runtime.empty())
        return false;
    return isSocket(runtime + "/" + (name.empty() ? "wayland-0" : name));
}

// SDL draws a Wayland window's title bar and close button through libdecor,
// which needs one of its plugins (libdecor-0-plugin-1-cairo on Debian).
bool libdecorDecorates() {
    Library lib(dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_LOCAL));
    if (!lib)
        return false;
    std::string dir = envValue("LIBDECOR_PLUGIN_DIR");
    Dl_info info{};
    void* sym = dlsym(lib.get(), "libdecor_new");
    if (dir.empty() && sym && dladdr(sym, &info) && info.dli_fname)
        dir = std::filesystem::path(info.dli_fname).parent_path() / "libdecor/plugins-1";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".so")
            return true;
    return false;
}

// The state lock, once the page runs, and whether this thread holds it for
// a frame (the clipboard talks to the X server inside one). Xlib calls the
// handler on whichever thread found the connection gone: the window's, or a
// background task's whose redraw request woke the event loop through the X
// server. So the lock is published atomically and each thread knows only
// whether it holds the lock itself.
std::atomic<std::mutex*> stateLock{nullptr};
thread_local bool frameHoldsLock = false;

// Never ends inside a result handler, which may be writing the settings and
// holds the lock only briefly. The wait is bounded: a frame on another thread
// may hold the lock while it waits for Xlib, which this thread may hold.
int lostX(Display*) {
    std::mutex* mu = stateLock.load();
    if (mu && !frameHoldsLock) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!mu->try_lock() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fatal(tr("lost the connection to the X server"));
}

struct XCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
struct XrmCloser {
    void operator()(_XrmHashBucketRec* db) const { XrmDestroyDatabase(db); }
};

} // namespace

void chooseVideoDriver() {
    if (!envValue("SDL_VIDEODRIVER").empty())
        return;  // the user's choice
    const char* order = "x11";
    if (waylandThere())
        order = libdecorDecorates() ? "wayland,x11" : "x11,wayland";
    // A desktop window or nothing: never SDL's offscreen or dummy drivers.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, order);
}

float xftScale() {
    std::unique_ptr<Display, XCloser> d(XOpenDisplay(nullptr));
    if (!d)
        return 1;
    const char* resources = XResourceManagerString(d.get());
    if (!resources)
        return 1;
    XrmInitialize();
    std::unique_ptr<_XrmHashBucketRec, XrmCloser> db(XrmGetStringDatabase(resources));
    char* type = nullptr;
    XrmValue value{};
    if (!db || !XrmGetResource(db.get(), "Xft.dpi", "Xft.Dpi", &type, &value) || !value.addr)
        return 1;
    char* end = nullptr;
    double dpi = std::strtod(value.addr, &end);
    // Not a number ("nan" parses as one), or not a plausible screen.
    if (end == value.addr || !std::isfinite(dpi) || dpi < 48 || dpi > 480)
        return 1;
    return static_cast<float>(dpi / 96);
}

std::string composeCacheFolder() {
    if (!envValue("XCOMPOSECACHE").empty())
        return {};
    const std::string home = homeFolder();
    struct stat st;
    if (!home.empty() && ::stat((home + "/.compose-cache").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};  // Xlib's own place
    const std::string ours = cacheFolder();
    if (ours.empty() || fs::mkdirAll(ours + "/compose", 0700))
        return {};
    return ours + "/compose";
}

void keepComposeCache() {
    if (geteuid() == 0)
        return;  // Xlib keeps no cache for root
    if (const std::string dir = composeCacheFolder(); !dir.empty())
        setenv("XCOMPOSECACHE", dir.c_str(), 1);
}

void sayLostXConnectionOnce() { XSetIOErrorHandler(lostX); }

void endUnderStateLock(std::mutex* mu) { stateLock = mu; }

void frameHoldsStateLock(bool held) { frameHoldsLock = held; }

bool waylandConnectionLost(SDL_Window* win) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_WAYLAND)
        return false;
    // SDL loaded libwayland-client; ask it whether the display failed.
    Library lib(dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD));
    auto getError = lib ? reinterpret_cast<int (*)(wl_display*)>(dlsym(lib.get(), "wl_display_get_error")) : nullptr;
    return getError && getError(info.info.wl.display) != 0;
}

} // namespace velmo
