// How much of a download has come, in the words both front ends show.
#pragma once

#include "http.h"

#include <string>
#include <string_view>

namespace velmo {

// A download's amount in decimal megabytes: "3.4 MB", or "3.4 of 20.1 MB".
std::string amountText(const Progress& p);

// The line of a download under way, before its first bytes: "Downloading 2026-12-01 · 3fa9c1e…".
std::string downloadingText(std::string_view version);
// The same line with the amount so far: "Downloading 2026-12-01 · 3fa9c1e… 3.4 of 20.1 MB".
std::string downloadingText(std::string_view version, const Progress& p);

} // namespace velmo
