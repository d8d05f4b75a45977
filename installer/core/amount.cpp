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

} // namespace velmo
