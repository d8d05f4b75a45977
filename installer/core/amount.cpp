#include "amount.h"

#include <cstdio>

namespace velmo {

namespace {

std::string megabytes(uint64_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1e6);
    return buf;
}

} // namespace

std::string amountText(const Progress& p) {
    if (p.total == 0 || p.received > p.total)
        return megabytes(p.received) + " MB";
    return megabytes(p.received) + " of " + megabytes(p.total) + " MB";
}

} // namespace velmo
