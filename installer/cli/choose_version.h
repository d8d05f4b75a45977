// --commit ID: one version from the release's change list.
#pragma once

#include "records.h"
#include "result.h"

#include <string_view>

namespace velmo::cli {

// The Release for the change whose commit id is id, or starts with it (at
// least 7 characters, and one change only), named as the newest one is;
// or a sentence saying why there is none.
Result<Release> chooseVersion(const Release& newest, std::string_view id);

} // namespace velmo::cli
