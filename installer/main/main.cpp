// Velmo UI Installer: installs and updates the Velmo UI add-on.
#include "http.h"
#include "theme.h"
#include "ui.h"
#include "window.h"

#include <cstdio>
#include <ctime>
#include <imgui.h>
#include <unistd.h>

namespace {

// The one line a fatal failure leaves: local date and time, then the text.
[[noreturn]] void fatal(const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
    std::fflush(stderr);
    _exit(1);
}

} // namespace

int main() {
    velmo::HttpClient::globalInit();  // before any thread
    auto window = velmo::Window::open();
    if (!window)
        fatal(window.error().text());
    velmo::Window& w = *window.value();
    velmo::Result<velmo::Theme> theme = velmo::buildTheme(w.scale());
    if (!theme)
        fatal(theme.error().text());
    velmo::applyStyle(theme.value());
    std::unique_ptr<velmo::UI> ui =
        velmo::newUI(&theme.value(), &velmo::HttpClient::process(), [&w] { w.requestFrame(); });
    velmo::Error err = w.run(*ui, theme.value());
    // Background tasks may still run: end at once, without destructors racing
    // them, but never inside a result handler, which may be writing the settings.
    ui->mu.lock();
    if (err)
        fatal(err.text());
    std::fflush(stdout);
    _exit(0);
}
