#include "amount.h"

#include "language.h"
#include "translate.h"

#include <cstdio>

namespace velmo {

namespace {

std::string megabytes(uint64_t bytes) {
    char buf[32];
    // Formatted in the C locale the process keeps, then shown with the user's separator.
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1e6);
    std::string s = buf;
    if (size_t dot = s.find('.'); dot != std::string::npos)
        s.replace(dot, 1, decimalSeparator());
    return s;
}

} // namespace

std::string amountText(const Progress& p) {
    if (p.total == 0 || p.received > p.total)
        // TRANSLATORS: an amount downloaded so far, in megabytes (10^6 bytes); %s is the number, e.g. 3.4.
        return trf("%s MB", {megabytes(p.received)});
    // TRANSLATORS: an amount downloaded out of the whole, in megabytes (10^6 bytes); %1$s and
    // %2$s are numbers, e.g. "3.4 of 20.1 MB".
    return trf("%1$s of %2$s MB", {megabytes(p.received), megabytes(p.total)});
}

std::string downloadingText(std::string_view version) {
    // TRANSLATORS: %s is the version, e.g. "2026-12-01 · 3fa9c1e" (date and short commit id);
    // shown until the first bytes come.
    return trf("Downloading %s\xE2\x80\xA6", {version});
}

std::string downloadingText(std::string_view version, const Progress& p) {
    // TRANSLATORS: %1$s is the version, e.g. "2026-12-01 · 3fa9c1e" (date and short commit id);
    // %2$s the amount downloaded so far, e.g. "3.4 of 20.1 MB".
    return trf("Downloading %1$s\xE2\x80\xA6 %2$s", {version, amountText(p)});
}

} // namespace velmo
