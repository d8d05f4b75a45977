#include "progress.h"

#include "amount.h"
#include "output.h"
#include "translate.h"
#include "utf8.h"

namespace velmo::cli {

namespace {

constexpr auto reportEvery = std::chrono::milliseconds(100);

} // namespace

void ProgressLine::step(const std::string& text) {
    version_.clear();
    heard_ = false;
    if (terminal_)
        rewrite(text);
    else
        std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void ProgressLine::download(const std::string& version) {
    step(downloadingText(version));
    version_ = version;
}

void ProgressLine::amount(const Progress& p) {
    latest_ = p;
    heard_ = true;
    Clock::time_point now = Clock::now();
    if (!terminal_ || p == shown_ || now - shownAt_ < reportEvery)
        return;
    shown_ = p;
    shownAt_ = now;
    rewrite(withAmount(p, terminalColumns(out_)));
    std::fflush(out_);
}

void ProgressLine::downloaded() {
    if (!heard_)
        return;
    if (terminal_)
        rewrite(withAmount(latest_, terminalColumns(out_)));
    else
        // TRANSLATORS: %s is the amount downloaded, e.g. "3.4 of 20.1 MB".
        std::fprintf(out_, "%s\n", trf("Downloaded %s", {amountText(latest_)}).c_str());
    std::fflush(out_);
}

void ProgressLine::end() {
    if (!open_)
        return;
    std::fputs("\n", out_);
    std::fflush(out_);
    open_ = false;
}

// A line as wide as the terminal would wrap, and the next rewrite would go
// back only to the start of its last row, leaving the rest as a copy: lines
// are cut one column short of the width (0: the terminal does not say it).
std::string ProgressLine::withAmount(const Progress& p, size_t width) const {
    const std::string whole = downloadingText(version_, p);
    if (width <= 1 || utf8::columns(whole) < width)
        return whole;
    const size_t room = width - 1, rest = utf8::columns(downloadingText("", p));
    return rest < room ? downloadingText(utf8::fitColumns(version_, room - rest), p) : utf8::fitColumns(whole, room);
}

void ProgressLine::rewrite(const std::string& text) {
    const size_t cols = terminalColumns(out_);
    const std::string shown = cols > 1 ? utf8::fitColumns(text, cols - 1) : text;
    // Back to the line's start, the text, then clear what a longer text left.
    std::fprintf(out_, "\r%s\x1b[K", shown.c_str());
    open_ = true;
}

} // namespace velmo::cli
