// libFuzzer target: any downloaded body unpacked into any AddOns folder text,
// and the same bytes as an archive file the player chose.
// The input's first line names the AddOns folder below the game folder, as a
// damaged settings file could (NUL bytes, "..", odd names); the rest is the
// body. The chosen file stays byte for byte. Whatever both say, a sentinel tree beside the game stays byte for
// byte, nothing appears outside the AddOns folder, and no staging or
// set-aside folder stays behind.
#include "fsops.h"
#include "install.h"
#include "paths.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

namespace fs = velmo::fs;

// Made once and kept until exit; never destroyed, so the exit handler can use it.
const std::string& root() {
    static const std::string* r = [] {
        char tmpl[] = "/tmp/velmo-install-fuzz-XXXXXX";
        auto* made = new std::string(::mkdtemp(tmpl));
        std::atexit([] { (void)fs::removeAll(root()); });
        (void)fs::mkdirAll(*made + "/sentinel/sub", 0755);
        (void)fs::mkdirAll(*made + "/game", 0755);
        (void)fs::writeFile(*made + "/sentinel/a.txt", "a", 0644);
        (void)fs::writeFile(*made + "/sentinel/sub/b.txt", "b", 0644);
        (void)fs::writeFile(*made + "/game/keep.txt", "keep", 0644);
        return made;
    }();
    return *r;
}

// Every path below dir with its content ("/" for folders), in listing order.
std::string snapshot(const std::string& dir) {
    std::string out;
    for (const fs::Entry& e : fs::list(dir)) {
        std::string p = dir + "/" + e.name;
        out += p + "\n";
        out += e.isDir ? "/\n" + snapshot(p) : fs::readFile(p, 1 << 20).value() + "\n";
    }
    return out;
}

bool inside(const std::string& p, const std::string& dir) { return p.rfind(dir + "/", 0) == 0; }

// Folders below the game folder that are neither the AddOns folder's parents
// nor inside it; and staging or set-aside folders left in the AddOns folder.
// (The text itself may name a parent or the AddOns folder ".velmoui-…".)
void checkGame(const std::string& dir, const std::string& addons) {
    for (const fs::Entry& e : fs::list(dir)) {
        std::string p = dir + "/" + e.name;
        if (p == addons) {
            for (const fs::Entry& a : fs::list(p))
                if (a.name.rfind(".velmoui-", 0) == 0)
                    std::abort();  // a staging or set-aside folder stayed
            continue;
        }
        if (p == root() + "/game/keep.txt" || inside(p, addons))
            continue;
        if (!inside(addons, p))
            std::abort();  // something was made outside the AddOns folder
        checkGame(p, addons);
    }
}

void clearGame() {
    for (const fs::Entry& e : fs::list(root() + "/game"))
        if (e.name != "keep.txt")
            (void)fs::removeAll(root() + "/game/" + e.name);
}

// Whatever the install did: the sentinel and the game's own file as they were,
// nothing outside the game folder, nothing acted on for a path holding NUL.
void check(const std::string& game, const std::string& addons, const std::string& sentinel, bool cut) {
    if (snapshot(root() + "/sentinel") != sentinel || fs::readFile(game + "/keep.txt", 64).value() != "keep")
        std::abort();
    for (const fs::Entry& e : fs::list(root()))
        if (e.name != "game" && e.name != "sentinel" && e.name != "chosen.zip")
            std::abort();  // something escaped the game folder
    if (cut && fs::list(game).size() != 1)
        std::abort();  // a path holding NUL was acted on
    checkGame(game, addons);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string sentinel = snapshot(root() + "/sentinel");
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t eol = input.find('\n');
    std::string text = eol == std::string_view::npos ? "AddOns" : std::string(input.substr(0, eol));
    std::string_view body = eol == std::string_view::npos ? input : input.substr(eol + 1);
    if (text.size() > 64)
        return 0;
    const std::string game = root() + "/game";
    const bool cut = text.find('\0') != std::string::npos;
    const std::string addons = velmo::path::clean(game + "/" + text);
    if (!cut && !inside(addons, game))
        return 0;  // a folder the text itself puts elsewhere is no fault of the install

    (void)velmo::installArchive(body, game + "/" + text);
    check(game, addons, sentinel, cut);
    clearGame();

    const std::string chosen = root() + "/chosen.zip";
    (void)fs::writeFile(chosen, body, 0644);
    if (velmo::Result<velmo::ChosenArchive> a = velmo::OpenChosenArchive(chosen))
        (void)velmo::InstallChosen(a.value(), game + "/" + text);
    if (fs::readFile(chosen, 1 << 24).value() != body)
        std::abort();  // the player's file was changed
    check(game, addons, sentinel, cut);
    clearGame();
    return 0;
}
