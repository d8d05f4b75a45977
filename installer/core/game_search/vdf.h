// Valve's text key-value format, in which Steam keeps its library list
// (steamapps/libraryfolders.vdf):
//
//     "libraryfolders" { "0" { "path" "/home/ann/.local/share/Steam" ... } }
//
// Our own small reader: Debian packages no library for the format, and the
// files are a few hundred bytes of quoted strings and braces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::vdf {

struct Node {
    std::string key;
    std::string value;           // a key with a text value
    std::vector<Node> children;  // a key with a block
    bool block = false;
};

// The top-level nodes, or nothing when the text is malformed: an unterminated
// string or block, a stray "}", a key without a value, nesting deeper than 32
// levels or more than 10,000 nodes.
std::optional<std::vector<Node>> parse(std::string_view text);

// The library folders a libraryfolders.vdf names, in file order: each
// numbered entry's "path" (or, in Steam's older form, the numbered entry's
// own text). Nothing for a malformed file.
std::vector<std::string> libraryPaths(std::string_view text);

} // namespace velmo::vdf
