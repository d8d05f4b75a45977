// libzip for reading the add-on's archives: opened when the first archive is
// read (or linked, in the portable build).
#pragma once

#include "error.h"

namespace velmo {

// Opens libzip, the first time; afterwards only tells how that went: nothing,
// or the sentence reading an archive fails with when it cannot be opened.
Error zipLibraryError();

} // namespace velmo
