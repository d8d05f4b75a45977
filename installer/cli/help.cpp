#include "help.h"

#include "line_breaks.h"
#include "translate.h"
#include "utf8.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmo::cli {

namespace {

// The widest help a wide terminal gets, and the narrowest it is folded to.
constexpr size_t widest = 80, narrowest = 24;
// The terms of a table and the indent of a description's later lines.
constexpr size_t termIndent = 2, termGap = 2, hanging = 2;
// Below this room beside the terms, a description goes under its term.
constexpr size_t leastRoom = 20;
constexpr size_t underIndent = 6;

// One row of a table: an option (or an exit status) as typed, and what it does.
struct Row {
    std::string term;
    std::string what;
};

std::vector<uint32_t> codePoints(std::string_view s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8::validAt(s, i);
        if (n == 0) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        uint32_t cp = static_cast<unsigned char>(s[i]) & (n == 1 ? 0x7F : n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Where a help line may start: after a space, or beside a Chinese or Japanese
// character, where the Unicode rules allow it. Not after a hyphen: an option
// such as --no-notify stays whole.
std::vector<bool> helpBreaks(const std::vector<uint32_t>& cps) {
    std::vector<bool> starts = lineStarts(cps);
    for (size_t i = 1; i < cps.size(); ++i)
        starts[i] = starts[i] && (cps[i - 1] == ' ' || utf8::columnsOf(cps[i - 1]) == 2 || utf8::columnsOf(cps[i]) == 2);
    return starts;
}

std::string encoded(const std::vector<uint32_t>& cps, size_t from, size_t to) {
    while (to > from && cps[to - 1] == ' ')
        --to;  // no line ends in spaces
    std::string out;
    for (size_t i = from; i < to; ++i)
        utf8::append(out, cps[i]);
    return out;
}

// text folded into lines of at most width columns: the first starts at
// column first (after what the caller has put there), the others after rest
// spaces. A word longer than a line is cut where the line ends.
std::string folded(std::string_view text, size_t width, size_t first, size_t rest) {
    const std::vector<uint32_t> cps = codePoints(text);
    const std::vector<bool> starts = helpBreaks(cps);
    constexpr size_t none = SIZE_MAX;
    std::string out;
    size_t lineStart = 0, column = first, lastBreak = none;
    for (size_t i = 0; i < cps.size(); ++i) {
        if (i > lineStart && starts[i])
            lastBreak = i;
        const size_t w = static_cast<size_t>(utf8::columnsOf(cps[i]));
        if (cps[i] != ' ' && column + w > width && i > lineStart) {
            const size_t end = lastBreak != none ? lastBreak : i;
            out += encoded(cps, lineStart, end) + "\n" + std::string(rest, ' ');
            lineStart = end;
            while (cps[lineStart] == ' ')
                ++lineStart;  // stops at cps[i] at the latest
            column = rest;
            for (size_t k = lineStart; k < i; ++k)
                column += static_cast<size_t>(utf8::columnsOf(cps[k]));
            lastBreak = none;
        }
        column += w;
    }
    return out + encoded(cps, lineStart, cps.size()) + "\n";
}

std::string paragraph(std::string_view text, size_t width) { return folded(text, width, 0, 0); }

// The rows' terms in one column, their descriptions in the next.
std::string table(const std::vector<Row>& rows, size_t width) {
    size_t termColumns = 0;
    for (const Row& r : rows)
        termColumns = std::max(termColumns, utf8::columns(r.term));
    const size_t at = termIndent + termColumns + termGap;
    std::string out;
    for (const Row& r : rows) {
        std::string line = std::string(termIndent, ' ') + r.term;
        if (width < at + hanging + leastRoom) {
            out += line + "\n" + std::string(underIndent, ' ') + folded(r.what, width, underIndent, underIndent);
            continue;
        }
        line += std::string(at - utf8::columns(line), ' ');
        out += line + folded(r.what, width, at, at + hanging);
    }
    return out;
}

// An option that takes a value, with the value's name in the user's language.
std::string withValue(const char* option, const char* value) { return std::string(option) + " " + value; }

const char* idValue() {
    // TRANSLATORS: the name of --commit's value (a commit id) in the --help text and the usage
    // line, in capitals; the same word as in "Usage: … [--commit ID] …".
    return trc("option value", "ID");
}

const char* pathValue() {
    // TRANSLATORS: the name of --folder's value (a folder's path) in the --help text and the usage
    // line, in capitals; the same word as in "Usage: … [--folder PATH]".
    return trc("option value", "PATH");
}

const char* fileValue() {
    // TRANSLATORS: the name of --archive's value (a .zip file's path) in the --help text, in capitals.
    return trc("option value", "FILE");
}

const char* usageLine() {
    // TRANSLATORS: the first line of --help, and shown after a command line that was not understood.
    // The program's name and the options stay as they are; ID and PATH are the options' values,
    // translated as their own entries are.
    return tr("Usage: velmo-ui-installer [--check | --update [--commit ID]] [--folder PATH]");
}

std::vector<Row> optionRows() {
    return {
        // TRANSLATORS: in --help, --check's description (the program fits it to the terminal).
        {"--check", tr("show the installed version, the newest, and how many changes are newer")},
        // TRANSLATORS: in --help, --update's description (the program fits it to the terminal).
        {"--update", tr("install the newest version, unless the folder has it or is kept at an older one")},
        {withValue("--commit", idValue()),
         // TRANSLATORS: in --help, --commit's description; a version of the change list is one of its
         // entries (a commit). The program fits it to the terminal. Options stay as they are.
         tr("with --update: install this version of the change list (its commit id, or the first 7 or "
            "more characters); a version other than the newest is then kept")},
        // TRANSLATORS: in --help, --notify's description (the program fits it to the terminal).
        {"--notify", tr("with --update: tell the desktop what was done, in a notification (the default "
                        "when standard output is not a terminal)")},
        // TRANSLATORS: in --help, --no-notify's description (the program fits it to the terminal).
        {"--no-notify", tr("with --update: show no notification")},
        {withValue("--folder", pathValue()),
         // TRANSLATORS: in --help, --folder's description; the program fits it to the terminal.
         // Interface and AddOns are folder names and stay as they are.
         tr("use this game, Interface or AddOns folder instead of the remembered one; an update remembers it")},
        {withValue("--archive", fileValue()),
         // TRANSLATORS: in --help, --archive's description (the program fits it to the terminal).
         // --update stays as it is.
         tr("with --update: install the add-on from this .zip file, downloaded from the project's page, "
            "instead of downloading it (no network needed)")},
        // TRANSLATORS: in --help, --help's description (the program fits it to the terminal).
        {"--help", tr("show this help and exit")},
        // TRANSLATORS: in --help, --version's description (the program fits it to the terminal).
        {"--version", tr("show the version and exit")},
    };
}

std::vector<Row> menuRows() {
    return {
        // TRANSLATORS: in --help, --add-to-menu's description (the program fits it to the terminal);
        // ~/.local/share is a folder and stays as it is.
        {"--add-to-menu", tr("add this copy to the desktop's menu (in ~/.local/share); after moving its folder, "
                             "run it again")},
        // TRANSLATORS: in --help, --remove-from-menu's description (the program fits it to the terminal).
        {"--remove-from-menu", tr("take this copy out of the menu again")},
    };
}

std::vector<Row> exitRows() {
    return {
        // TRANSLATORS: in --help, what exit status 0 means (the program fits it to the terminal).
        {"0", tr("done, already up to date, or kept at the installed version")},
        // TRANSLATORS: in --help, what exit status 1 means (the program fits it to the terminal).
        {"1", tr("failed; standard error says why")},
        // TRANSLATORS: in --help, what exit status 2 means (the program fits it to the terminal).
        {"2", tr("the command line was not understood")},
        // TRANSLATORS: in --help, what exit status 10 means (the program fits it to the terminal).
        {"10", tr("--check: an update (or a first install) is available")},
        // TRANSLATORS: in --help, what exit status 130 means (the program fits it to the terminal).
        {"130", tr("stopped with Ctrl+C; nothing was changed")},
    };
}

} // namespace

size_t helpWidth(size_t terminalColumns) {
    // One column short of the terminal's width: a line that fills the last
    // column leaves some terminals at the start of an empty row.
    if (terminalColumns == 0)
        return widest - 1;
    return std::clamp(terminalColumns, narrowest, widest) - 1;
}

std::string helpText(size_t width) {
    std::string out = paragraph(usageLine(), width);
    // TRANSLATORS: the second line of --help, what the program does.
    out += paragraph(tr("Install and update the Velmo UI add-on. Without options, open the window."), width);
    out += "\n" + table(optionRows(), width) + "\n";
    // TRANSLATORS: a paragraph of --help; the program fits it to the terminal's width.
    out += paragraph(tr("Progress goes to standard output: on a terminal one line updated in place, otherwise one "
                        "line per step. Results go to standard output, failures to standard error. Ctrl+C during "
                        "the download stops it and changes nothing."),
                     width);
    // TRANSLATORS: a paragraph of --help; the program fits it to the terminal's width. --update,
    // --check and --commit stay as they are.
    out += "\n" + paragraph(tr("A version installed other than the newest (from the window's list of changes or with "
                               "--commit) is kept: --update leaves it and says so, and --check reports nothing to "
                               "do. Installing the newest, in the window or with --commit, ends the keeping."),
                            width);
    // TRANSLATORS: the heading of the list of exit statuses in --help.
    out += "\n" + paragraph(tr("Exit status:"), width) + table(exitRows(), width);
    // TRANSLATORS: the heading of the menu options in --help.
    out += "\n" + paragraph(tr("The menu, for a copy unpacked from the portable download:"), width) +
           table(menuRows(), width);
    return out;
}

std::string usageText() {
    // TRANSLATORS: shown after a command line that was not understood, below the usage line.
    return std::string(usageLine()) + "\n" + tr("Try 'velmo-ui-installer --help' for more information.") + "\n";
}

} // namespace velmo::cli
