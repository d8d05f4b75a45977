// libFuzzer target: any downloaded body unpacked into an AddOns folder.
// Whatever the archive says, nothing may appear outside the AddOns folder,
// and no staging or set-aside folder may stay behind.
#include "fsops.h"
#include "install.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
// Made once and kept until exit; never destroyed, so the exit handler can use it.
const std::string& root() {
    static const std::string* r = [] {
        char tmpl[] = "/tmp/velmo-install-fuzz-XXXXXX";
        auto* made = new std::string(::mkdtemp(tmpl));
        std::atexit([] { (void)velmo::fs::removeAll(root()); });
        return made;
    }();
    return *r;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string addons = root() + "/game/AddOns";
    (void)velmo::installArchive(std::string_view(reinterpret_cast<const char*>(data), size), addons);
    for (const velmo::fs::Entry& e : velmo::fs::list(root()))
        if (e.name != "game")
            std::abort();  // something escaped the game folder
    for (const velmo::fs::Entry& e : velmo::fs::list(root() + "/game"))
        if (e.name != "AddOns")
            std::abort();
    for (const velmo::fs::Entry& e : velmo::fs::list(addons))
        if (e.name != "VelmoUI")
            std::abort();  // a staging or set-aside folder stayed, or a stray file
    (void)velmo::fs::removeAll(addons + "/VelmoUI");
    return 0;
}
