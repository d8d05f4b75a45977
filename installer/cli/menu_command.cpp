#include "menu_command.h"

#include "environment.h"
#include "fsops.h"
#include "language.h"
#include "options.h"
#include "output.h"
#include "paths.h"
#include "translate.h"
#include "utf8.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <vector>

namespace velmo::cli {

namespace {

constexpr std::string_view appId = VELMO_APP_ID;
// The line that tells an entry --add-to-menu wrote from one the user made.
constexpr std::string_view ownMark = "X-VelmoUI-AddedToMenu=true";
constexpr size_t entryLimit = 256 << 10;
constexpr size_t iconLimit = 8 << 20;

int failed(const Error& e) {
    complain(e.text());
    return exitFailed;
}

// Where the user's own menu entries and icons go: $XDG_DATA_HOME, or ~/.local/share.
Result<std::string> dataHome() {
    const std::string xdg = envValue("XDG_DATA_HOME");
    if (xdg.starts_with("/"))  // a relative one is not to be used
        return path::clean(xdg);
    const std::string home = homeFolder();
    if (!home.starts_with("/"))
        // TRANSLATORS: HOME is an environment variable and stays as it is.
        return Error(tr("HOME is not set, so there is no menu folder to write to"));
    return path::join({home, ".local/share"});
}

std::string entryPath(const std::string& home) {
    return path::join({home, "applications", std::string(appId) + ".desktop"});
}

// The icons as "<size>/apps/<id>.<png|svg>" below a hicolor theme folder.
std::vector<std::string> iconsIn(const std::string& hicolor) {
    std::vector<std::string> found;
    for (const fs::Entry& size : fs::list(hicolor)) {
        if (!size.isDir)
            continue;
        for (const char* ext : {".png", ".svg"}) {
            std::string icon = size.name + "/apps/" + std::string(appId) + ext;
            if (fs::exists(path::join({hicolor, icon})))
                found.push_back(std::move(icon));
        }
    }
    return found;
}

// Replaces the file whole: a reader sees the old one or the new one.
Error writeWhole(const std::string& target, std::string_view data) {
    if (Error e = fs::mkdirAll(path::dir(target), 0755))
        return e;
    const std::string part = target + ".part";
    ::unlink(part.c_str());
    if (Error e = fs::writeFile(part, data, 0644))
        return e;
    if (Error e = fs::rename(part, target)) {
        ::unlink(part.c_str());
        return e;
    }
    return {};
}

// A desktop entry's string value: backslashes and line ends escaped.
std::string escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Whether the path can stand in a desktop entry: UTF-8 without control characters.
bool writable(const std::string& program) {
    for (size_t i = 0; i < program.size();) {
        size_t n = utf8::validAt(program, i);
        if (n == 0 || static_cast<unsigned char>(program[i]) < 0x20 || program[i] == 0x7f)
            return false;
        i += n;
    }
    return true;
}

std::string ownProgram() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

} // namespace

std::string execValue(const std::string& program) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quoted = program.find_first_of(reserved) != std::string::npos;
    std::string arg;
    for (char c : program) {
        if (c == '%')
            arg += '%';  // "%%" is a percent sign, not a field code
        else if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            arg += '\\';
        arg += c;
    }
    return escaped(quoted ? "\"" + arg + "\"" : arg);
}

std::string pointedAt(const std::string& entry, const std::string& program) {
    std::istringstream in(entry);
    std::string out, line;
    bool main = false;
    while (std::getline(in, line)) {
        if (line.starts_with("[")) {
            main = line == "[Desktop Entry]";
            out += line + "\n";
            if (main)
                out += "Exec=" + execValue(program) + "\nTryExec=" + escaped(program) + "\n" + std::string(ownMark) + "\n";
            continue;
        }
        if (main && (line.starts_with("Exec=") || line.starts_with("TryExec=") || line == ownMark))
            continue;
        out += line + "\n";
    }
    return out;
}

int runAddToMenu() {
    const std::string program = ownProgram();
    const std::string data = dataFolder();
    if (program.empty() || data.empty())
        return failed(Error(tr("can't tell where this program is, so it can't be added to the menu")));
    if (!writable(program))
        // TRANSLATORS: %s is the program's folder, whose name a menu entry can't hold (e.g. a line break in it).
        return failed(Error(trf("the name of the folder %s can't be written into a menu entry; move the program "
                                "to a folder with a plainer name", {path::dir(program)})));
    Result<std::string> home = dataHome();
    if (!home)
        return failed(home.error());
    const std::string source = path::join({data, "applications", std::string(appId) + ".desktop"});
    Result<std::string> entry = fs::readFile(source, entryLimit);
    if (!entry)
        // TRANSLATORS: the menu entry's file ships beside the program; the reason follows after ": ".
        return failed(Error::caused(tr("can't read the menu entry that comes with the program"), entry.error()));
    const std::string sourceIcons = path::join({data, "icons/hicolor"});
    const std::string targetIcons = path::join({home.value(), "icons/hicolor"});
    for (const std::string& icon : iconsIn(sourceIcons)) {
        Result<std::string> bytes = fs::readFile(path::join({sourceIcons, icon}), iconLimit);
        if (!bytes)
            return failed(bytes.error());
        if (Error e = writeWhole(path::join({targetIcons, icon}), bytes.value()))
            return failed(e);
    }
    // The entry last: the menu shows it with its icons already there.
    const std::string target = entryPath(home.value());
    if (Error e = writeWhole(target, pointedAt(entry.value(), program)))
        return failed(e);
    // TRANSLATORS: %s is the menu entry's file.
    say(trf("Added to the menu: %s", {target}));
    // TRANSLATORS: --add-to-menu stays as it is.
    say(tr("After moving this program's folder, run it with --add-to-menu again."));
    return exitOk;
}

int runRemoveFromMenu() {
    Result<std::string> home = dataHome();
    if (!home)
        return failed(home.error());
    const std::string target = entryPath(home.value());
    bool removed = false;
    if (fs::exists(target)) {
        Result<std::string> entry = fs::readFile(target, entryLimit);
        if (!entry)
            return failed(entry.error());
        if (entry->find(std::string("\n") + std::string(ownMark) + "\n") == std::string::npos)
            // TRANSLATORS: %s is a menu entry's file that someone else wrote; it is kept.
            return failed(Error(trf("%s was not written by this program, so it is left as it is", {target})));
        if (::unlink(target.c_str()) != 0)
            return failed(Error::sys("remove", target, errno));
        removed = true;
    }
    const std::string icons = path::join({home.value(), "icons/hicolor"});
    for (const std::string& icon : iconsIn(icons)) {
        const std::string p = path::join({icons, icon});
        if (::unlink(p.c_str()) != 0)
            return failed(Error::sys("remove", p, errno));
        removed = true;
    }
    say(removed ? tr("Removed from the menu.") : tr("This program was not in the menu."));
    return exitOk;
}

} // namespace velmo::cli
