// A small JSON reader and the settings file's string writer.
//
// Reading is lenient in the way the settings file and the commit list need:
// the whole text is checked for syntax first (one value, optional white
// space around it, no byte-order mark), and bytes that are not valid UTF-8
// inside strings become U+FFFD instead of failing the parse.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::json {

struct Member;

struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    std::string str;              // String
    std::vector<Value> items;     // Array
    std::vector<Member> members;  // Object, in text order
};

struct Member {
    std::string name;
    Value value;
};

// Exactly one JSON value, or nothing when the text is not valid JSON. Arrays
// keep their first maxItems items; the rest is checked for syntax only, so a
// huge answer costs no more memory than a short one.
std::optional<Value> parse(std::string_view text, size_t maxItems = SIZE_MAX);

// One text field of a record and the member name that fills it.
struct Field {
    std::string_view key;
    std::string* target;
};

// Fills fields from an object's members. Names match without regard to
// letter case, the last duplicate wins, null leaves a field as it was, other
// names are skipped. A member of the wrong kind leaves its field as it was and
// makes the result false, but the other members are still taken. A value that
// is neither an object nor null fills nothing and gives false.
bool decodeObject(const Value& v, std::initializer_list<Field> fields);

// Appends s as a quoted JSON string: what JSON requires, plus < > & U+2028
// U+2029 as \u escapes; invalid UTF-8 becomes U+FFFD.
void appendString(std::string& out, std::string_view s);

} // namespace velmo::json
