// Velmo UI Installer: installs and updates the Velmo UI add-on. Without
// arguments it opens its window; with any it is the command line, which
// touches no display.
#include "check.h"
#include "cli.h"
#include "display.h"
#include "fatal.h"
#include "http.h"
#include "language.h"
#include "page.h"
#include "start.h"
#include "theme.h"
#include "ui.h"
#include "window.h"

#include <cstdio>
#include <imgui.h>
#include <unistd.h>
#ifdef VELMO_VIRTUAL_CONTROLLER
#include "virtual_controller.h"
#endif

int main(int argc, char** argv) {
    velmo::setUpLanguage();  // before any thread, and before any text
    if (argc > 1) {
        velmo::HttpClient::globalInit();  // its requests come at once
        return velmo::cli::runCommandLine(argc, argv, velmo::HttpClient::process());
    }
    velmo::keepComposeCache();  // before any thread: it sets a variable for Xlib
    velmo::FallbackLookAhead fonts(velmo::pageTexts());  // the desktop's fonts read while the window opens
    auto window = velmo::Window::open();
    if (!window)
        velmo::fatal(window.error().text());
    velmo::Window& w = *window.value();
#ifdef VELMO_VIRTUAL_CONTROLLER
    velmo::testing::serveVirtualController();  // the test build's controller, moved by its test
#endif
    fonts.wait();
    velmo::Result<velmo::Theme> theme = velmo::buildTheme(w.scale(), velmo::pageGlyphs());
    if (!theme)
        velmo::fatal(theme.error().text());
    velmo::applyStyle(theme.value());
    // The check starts once the first frame is shown: its request opens libcurl
    // and its TLS libraries, which the first frame does not need.
    std::unique_ptr<velmo::UI> ui =
        velmo::newUI(&theme.value(), &velmo::HttpClient::process(), [&w] { w.requestFrame(); }, false);
    velmo::Error err = w.run(*ui, theme.value(), [&ui] { velmo::startCheck(*ui); });
    // Background tasks may still run: end at once, without destructors racing
    // them, but never inside a result handler, which may be writing the settings.
    ui->mu.lock();
    if (err)
        velmo::fatal(err.text());
    std::fflush(stdout);
    _exit(0);
}
