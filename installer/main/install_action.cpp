// The install button's action and the task behind it.
#include "install.h"
#include "ui.h"

namespace velmo {

// Called with mu held, so it only copies the target and release and sets busy; the slow work runs
// on the task's thread without the lock.
void install(UI& ui) {
    std::string target = ui.target();
    std::shared_ptr<const Release> release = ui.release;
    ui.busy = true;
    ui.status = "Downloading " + release->Name() + "\xE2\x80\xA6";
    ui.err.clear();
    UI* p = &ui;
    startTask([p, target, release] {
        Error e = Install(*p->client, Context::background(), target, *release);
        // Capturing by reference works because later() runs this before returning, while e still
        // exists.
        later(*p, [&] {
            p->busy = false;
            if (e) {
                p->status.clear();
                p->err = "Not installed: " + e.text();
                return;
            }
            p->cfg = {target, release->Commit, release->File};
            // A failed save only adds a message; the state still becomes installed.
            if (Error s = Save(p->cfg))
                p->err = "Installed, but couldn't remember the folder: " + s.text();
            p->installed = true;
            p->editing = false;
            p->status = "Installed " + release->Name() + ". Restart the game, or type /reload if it's running.";
        });
    });
}

} // namespace velmo
