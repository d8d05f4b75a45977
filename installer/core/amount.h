// How much of a download has come, in the words both front ends show.
#pragma once

#include "http.h"

#include <string>

namespace velmo {

// A download's amount in decimal megabytes: "3.4 MB", or "3.4 of 20.1 MB".
std::string amountText(const Progress& p);

} // namespace velmo
