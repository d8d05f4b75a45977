// Lexical path helpers. Paths are native file-system paths held as text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmo::path {

// Runs of "/" become one, "." elements go, ".." goes with the element before
// it, ".." right after the root goes, no trailing "/" but for the root, and
// an empty result becomes ".". Relative paths stay relative.
std::string clean(std::string_view p);

// Joins the non-empty elements with "/" and cleans the result; "" when all are empty.
std::string join(std::initializer_list<std::string_view> elems);

// The last element after trailing "/" are removed: "/" for the root, "." for "".
std::string base(std::string_view p);

// Everything before the last element, cleaned.
std::string dir(std::string_view p);

} // namespace velmo::path
