// The window's state record, its one lock, the one way background tasks
// change it, and the values derived from it.
#pragma once

#include "config.h"
#include "find_games.h"
#include "http.h"
#include "records.h"
#include "widget_state.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

struct Theme;

struct UI {
    // Set before any other task exists, never changed.
    const Theme* th = nullptr;
    const HttpClient* client = nullptr;
    std::function<void()> redraw;  // asks the window for a frame; safe from any thread

    std::mutex mu;  // guards everything below
    Config cfg;
    bool installed = false;
    std::string folderErr;  // why the remembered folder can't take the add-on as it stands, or empty
    std::shared_ptr<const Release> release;
    bool checking = false;
    std::string fetchErr;
    bool busy = false;
    std::string status, err;
    // The install's download, while it can still be stopped.
    bool downloading = false;
    std::shared_ptr<Context> stopCtx;  // the install task holds it too; Stop cancels it
    Progress got;                      // the download's latest report
    Clickable stopBtn;
    bool editing = false;
    Editor pathEd;
    std::string resolved, pathErr;
    Clickable installBtn, checkBtn, browseBtn, changeBtn, cancelBtn;
    Clickable fileBtn;  // "Install from a file…"
    ListState list;
    TextSelection selection;
    float pageScroll = 0;  // pixels; only while the panels are taller than the window
    std::vector<FoundGame> found;       // game folders found on this computer
    std::vector<Clickable> foundBtns;   // one per found folder
    int searches = 0;                   // searches started; only the newest one's answer is taken
    int searching = 0;                  // searches still running
    SearchTurns searchTurns;            // a new search stops the one before
    std::string recovered;              // the last target folder put right after a cut-off install
    Focus focus;
    // A version chosen from the what's-new list.
    Clickable versionBtn;                   // "Install this version", on one entry at a time
    size_t versionEntry = 0;                // the entry it was last drawn on
    std::shared_ptr<const Release> chosen;  // older than the newest: asked about before it goes in
    Clickable replaceBtn, keepBtn;          // the question's answers

    // Derived; call with mu held.
    std::string target() const;
    bool canInstall() const;
    size_t newCount() const;
    // Whether the editor's or the focus's input is waiting for the next
    // frame's event phase (a button's click the frame itself notes).
    bool eventsPending() const;
};

// Runs fn under mu, then asks for a frame. Never call with mu held.
void later(UI& ui, const std::function<void()>& fn);

// Runs fn on a new detached thread: the background tasks.
void startTask(std::function<void()> fn);

} // namespace velmo
