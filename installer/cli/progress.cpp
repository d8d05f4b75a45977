#include "progress.h"

#include "amount.h"
#include "translate.h"

namespace velmo::cli {

namespace {

constexpr auto reportEvery = std::chrono::milliseconds(100);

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
    rewrite(step_ + " " + amountText(p));
    std::fflush(out_);
}

void ProgressLine::downloaded() {
    if (!heard_)
        return;
    if (terminal_)
        rewrite(step_ + " " + amountText(latest_));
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

void ProgressLine::rewrite(const std::string& text) {
    // Back to the line's start, the text, then clear what a longer text left.
    std::fprintf(out_, "\r%s\x1b[K", text.c_str());
    open_ = true;
}

} // namespace velmo::cli
