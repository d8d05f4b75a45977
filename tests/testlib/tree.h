#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmo::testing {

// A folder tree as relative path → content; folders map to "<dir>".
using Tree = std::map<std::string, std::string>;

// Reads the tree below root without following symbolic links; links map to "<link>".
Tree readTree(const std::string& root);
// Builds a tree below root from items: "d:path" a folder, "f:path" an empty
// file, "f:path=text" a file holding text, "l:path>target" a symbolic link to
// root/target (or to target itself when it begins with "/").
void buildTree(const std::string& root, const std::vector<std::string>& items);
// Names in folder that start with prefix.
int countWithPrefix(const std::string& folder, const std::string& prefix);

} // namespace velmo::testing
