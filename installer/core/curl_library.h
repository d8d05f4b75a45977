// libcurl for the core's requests: opened and set up once, when the first
// request is made (or linked, in the portable build).
#pragma once

#include "error.h"

namespace velmo {

// Opens libcurl and does its global set-up, the first time; afterwards only
// tells how that went: nothing, or the sentence a request fails with when
// libcurl cannot be opened.
Error curlLibraryError();

} // namespace velmo
