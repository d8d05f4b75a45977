#include "options.h"

#include "translate.h"

#include <string_view>

namespace velmo::cli {

namespace {

// The text shown for an argument in a complaint: bounded, and only printable ASCII.
std::string shown(std::string_view arg) {
    std::string out;
    for (char c : arg.substr(0, 60))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return arg.size() > 60 ? out + "..." : out;
}

} // namespace

Result<Options> parseOptions(const std::vector<std::string>& args) {
    Options o;
    bool check = false, update = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "--help")
            return Options{Mode::Help, {}, {}};
        if (a == "--version")
            return Options{Mode::Version, {}, {}};
        if (a == "--add-to-menu" || a == "--remove-from-menu")
            return Options{a == "--add-to-menu" ? Mode::AddToMenu : Mode::RemoveFromMenu, {}, {}};
        if (a == "--check") {
            check = true;
            continue;
        }
        if (a == "--update") {
            update = true;
            continue;
        }
        if (a == "--notify" || a == "--no-notify") {
            o.notify = a == "--notify";  // the last one given counts
            continue;
        }
        bool takesValue = false;
        for (std::string_view name : {"--folder", "--commit", "--archive"}) {
            std::optional<std::string>& slot = name == "--folder" ? o.folder : name == "--commit" ? o.commit : o.archive;
            if (a == name) {
                if (i + 1 == args.size())
                    // TRANSLATORS: %s is an option's name, e.g. --folder.
                    return Error(trf("option '%s' needs a value", {name}));
                slot = args[++i];
                takesValue = true;
            } else if (a.starts_with(std::string(name) + "=")) {
                slot = std::string(a.substr(name.size() + 1));
                takesValue = true;
            }
        }
        if (takesValue)
            continue;
        if (a.starts_with("-"))
            // TRANSLATORS: %s is what the user typed.
            return Error(trf("unknown option '%s'", {shown(a)}));
        // TRANSLATORS: %s is what the user typed.
        return Error(trf("unexpected argument '%s'", {shown(a)}));
    }
    if (check && update)
        return Error(tr("--check and --update can't be used together"));
    if (!check && !update && !o.commit && !o.archive && !o.notify)
        // TRANSLATORS: --folder was given alone; the options stay as they are.
        return Error(tr("--folder needs --check or --update"));
    if (o.commit && !update)
        return Error(tr("--commit goes with --update"));
    if (o.archive && !update)
        return Error(tr("--archive goes with --update"));
    if (o.archive && o.commit)
        return Error(tr("--archive and --commit can't be used together"));
    if (o.notify && !update)
        return Error(tr("--notify and --no-notify go with --update"));
    o.mode = update ? Mode::Update : Mode::Check;
    return o;
}

} // namespace velmo::cli
