// The command line's progress: on a terminal one line that is rewritten in
// place, amount included; otherwise (a launcher's log) plain lines, one per step.
#pragma once

#include "http.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace velmo::cli {

class ProgressLine {
public:
    // Writes to out; terminal: whether out is one.
    ProgressLine(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
    ~ProgressLine() { end(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A new step, e.g. "Checking for updates…".
    void step(const std::string& text);
    // The step of downloading version, whose line then shows the amount as it comes.
    void download(const std::string& version);
    // The download's amount; called often, shown at most ten times a second.
    void amount(const Progress& p);
    // The download is whole: its last amount is shown once more.
    void downloaded();
    // Ends the line in place, so that what follows starts on a line of its own.
    void end();

private:
    using Clock = std::chrono::steady_clock;
    void rewrite(const std::string& text);
    // The download's line with amount p, cut to fit width columns: the
    // version gives way first, so that the amount stays in view.
    std::string withAmount(const Progress& p, size_t width) const;

    std::FILE* out_;
    bool terminal_;
    bool open_ = false;  // a terminal line waits to be rewritten or ended
    std::string version_;
    Progress latest_, shown_;
    bool heard_ = false;
    Clock::time_point shownAt_{};
};

} // namespace velmo::cli
