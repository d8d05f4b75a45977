#pragma once

#include <map>
#include <string>

namespace velmo::testing {

// A folder tree as relative path → content; folders map to "<dir>".
using Tree = std::map<std::string, std::string>;

// Reads the tree below root without following symbolic links; links map to "<link>".
Tree readTree(const std::string& root);
// Names in folder that start with prefix.
int countWithPrefix(const std::string& folder, const std::string& prefix);

} // namespace velmo::testing
