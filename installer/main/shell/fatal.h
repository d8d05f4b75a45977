// The one line a fatal failure leaves on standard error.
#pragma once

#include <string>

namespace velmo {

// Writes the local date and time and the text as one line, then ends the
// process at once with status 1.
[[noreturn]] void fatal(const std::string& text);

} // namespace velmo
