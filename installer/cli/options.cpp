#include "options.h"

#include "translate.h"

#include <string_view>

namespace velmo::cli {

const char* const helpText =
    // TRANSLATORS: the command line's --help text. velmo-ui-installer, the options (--check, --update,
    // --commit, --notify, --no-notify, --folder, --help, --version) and the exit status numbers stay as
    // they are; ID and PATH name the options' values and may be translated (in capitals). Keep each
    // line within 80 columns and the descriptions in one column.
    N_("Usage: velmo-ui-installer [--check | --update [--commit ID]] [--folder PATH]\n"
    "Install and update the Velmo UI add-on. Without options, open the window.\n"
    "\n"
    "  --check          show the installed version, the newest, and how many\n"
    "                     changes are newer\n"
    "  --update         install the newest version, unless the folder has it or\n"
    "                     is kept at an older one\n"
    "  --commit ID      with --update: install this version of the change list\n"
    "                     (its commit id, or the first 7 or more characters);\n"
    "                     a version other than the newest is then kept\n"
    "  --notify         with --update: tell the desktop what was done, in a\n"
    "                     notification (the default when standard output is not\n"
    "                     a terminal)\n"
    "  --no-notify      with --update: show no notification\n"
    "  --folder PATH    use this game, Interface or AddOns folder instead of the\n"
    "                     remembered one; an update remembers it\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Progress goes to standard output: on a terminal one line updated in place,\n"
    "otherwise one line per step. Results go to standard output, failures to\n"
    "standard error. Ctrl+C during the download stops it and changes nothing.\n"
    "\n"
    "A version installed other than the newest (from the window's list of changes\n"
    "or with --commit) is kept: --update leaves it and says so, and --check\n"
    "reports nothing to do. Installing the newest, in the window or with --commit,\n"
    "ends the keeping.\n"
    "\n"
    "Exit status:\n"
    "  0    done, already up to date, or kept at the installed version\n"
    "  1    failed; standard error says why\n"
    "  2    the command line was not understood\n"
    "  10   --check: an update (or a first install) is available\n"
    "  130  stopped with Ctrl+C; nothing was changed\n");

const char* const archiveHelpText =
    // TRANSLATORS: the --help text's lines for the --archive option, shown after the rest. The options
    // (--archive, --update, --folder) stay as they are; FILE names the option's value and may be
    // translated (in capitals). Keep each line within 80 columns.
    N_("\n"
    "  --archive FILE   with --update: install the add-on from this .zip file,\n"
    "                     downloaded from the project's page, instead of\n"
    "                     downloading it (no network needed)\n");

const char* const usageText =
    // TRANSLATORS: shown after a command line that was not understood; the program's name and the
    // options stay as they are; ID and PATH as in the --help text.
    N_("Usage: velmo-ui-installer [--check | --update [--commit ID]] [--folder PATH]\n"
    "Try 'velmo-ui-installer --help' for more information.\n");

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
    if (!check && !update)
        // TRANSLATORS: --commit or --folder was given without one of these two options.
        return Error(tr("say --check or --update"));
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
