/*
 * Keeps a single "host until" line in the cache folder: a relative wait from an error becomes an
 * absolute Unix time on writing, and is turned back into seconds left on reading.
 */
#include "wait_note.h"

#include "environment.h"
#include "fsops.h"
#include "paths.h"

#include <algorithm>
#include <cstdlib>

namespace velmo {

namespace {

constexpr size_t noteLimit = 4096;
constexpr long long longestWait = 7LL * 24 * 3600;

} // namespace

Result<std::string> waitNotePath() {
    const std::string dir = cacheFolder();
    if (dir.empty())
        return Error("no cache folder: $HOME is not an absolute path");
    return path::join({dir, "retry-after"});
}

void NoteWait(const std::string& host, long long until) {
    Result<std::string> p = waitNotePath();
    if (!p || fs::mkdirAll(path::dir(p.value()), 0700))
        return;
    (void)fs::writeFile(p.value(), host + " " + std::to_string(until) + "\n", 0600);
}

void NoteWaitOf(const std::string& host, const Error& e, long long now) {
    // An error that asks for no wait leaves an earlier note as it is.
    if (long long wait = e.waitSeconds(); wait > 0)
        NoteWait(host, now + wait);
}

long long RemainingWait(const std::string& host, long long now) {
    Result<std::string> p = waitNotePath();
    if (!p)
        return 0;
    Result<std::string> note = fs::readFile(p.value(), noteLimit);
    if (!note)
        return 0;
    std::string_view text = note.value();
    std::string prefix = host + " ";
    // The space in the prefix stops a host from matching a longer name. Text passing both tests is
    // longer than the prefix, so the length below can't wrap.
    if (!text.starts_with(prefix) || !text.ends_with("\n"))
        return 0;
    std::string_view digits = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    // Eighteen digits always fit a long long; a sign or a second line is rejected too.
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    long long until = std::atoll(std::string(digits).c_str());
    // With until 1000, now 940 gives 60 and now 1200 gives 0.
    return std::clamp(until - now, 0LL, longestWait);
}

} // namespace velmo
