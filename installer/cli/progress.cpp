#include "progress.h"

#include "amount.h"
#include "translate.h"
#include "utf8.h"

#include <sys/ioctl.h>

namespace velmo::cli {

namespace {

constexpr auto reportEvery = std::chrono::milliseconds(100);

// The terminal's width in columns, asked at each rewrite since a window can be
// resized at any time; 0 when the terminal does not say.
size_t terminalColumns(std::FILE* out) {
    struct winsize ws {};
    return ::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

} // namespace

void ProgressLine::step(const std::string& text) {
    step_ = text;
    heard_ = false;
    if (terminal_)
        rewrite(text);
    else
        std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void ProgressLine::amount(const Progress& p) {
    latest_ = p;
    heard_ = true;
    Clock::time_point now = Clock::now();
    if (!terminal_ || p == shown_ || now - shownAt_ < reportEvery)
        return;
    shown_ = p;
    shownAt_ = now;
    rewrite(step_, amountText(p));
    std::fflush(out_);
}

void ProgressLine::downloaded() {
    if (!heard_)
        return;
    if (terminal_)
        rewrite(step_, amountText(latest_));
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

void ProgressLine::rewrite(const std::string& step, const std::string& amount) {
    // A line as wide as the terminal would wrap, and the next rewrite would go
    // back only to the start of its last row, leaving the rest as a copy: the
    // line is cut one column short of the width, the step before the amount.
    const std::string tail = amount.empty() ? "" : " " + amount;
    std::string text = step + tail;
    const size_t cols = terminalColumns(out_);
    if (cols > 1 && utf8::columns(text) > cols - 1) {
        const size_t room = cols - 1, tailCols = utf8::columns(tail);
        text = tailCols < room ? utf8::fitColumns(step, room - tailCols) + tail : utf8::fitColumns(text, room);
    }
    // Back to the line's start, the text, then clear what a longer text left.
    std::fprintf(out_, "\r%s\x1b[K", text.c_str());
    open_ = true;
}

} // namespace velmo::cli
