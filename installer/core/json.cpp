/*
 * Reads JSON text into a tree of values, copies string members of an object into the caller's
 * fields, and writes strings as JSON. parse runs a recursive-descent Parser that either accepts
 * the whole text or returns nothing; decodeObject then works on the finished tree. Inside strings,
 * reader and writer both replace bytes that are not valid UTF-8 instead of failing. Numbers and
 * booleans are checked and given their type, but their values are not stored.
 */
#include "json.h"

#include "utf8.h"

#include <cstdint>

namespace velmo::json {

namespace {

// Deeper nesting than this is refused rather than risking the stack of a
// background thread; the installer's documents nest three levels at most.
constexpr int maxDepth = 512;

// The reading methods share one position, i_, and move it past what they accept. A false return
// ends the whole parse, so i_ need not be put back on failure. object, array and string expect i_
// on the opening character.
class Parser {
public:
    Parser(std::string_view t, size_t maxItems) : t_(t), maxItems_(maxItems) {}

    std::optional<Value> document() {
        Value v;
        skipSpace();
        if (!value(&v, 0))
            return std::nullopt;
        skipSpace();
        // Anything but white space after the value, as in "{} x", refuses the document.
        if (i_ != t_.size())
            return std::nullopt;
        return v;
    }

private:
    std::string_view t_;
    size_t maxItems_;
    size_t i_ = 0;

    bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
    void skipSpace() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }
    // Checks only the word's own length: "truex" passes here and is refused by the caller, which
    // finds neither a separator nor an end.
    bool literal(std::string_view word) {
        if (t_.substr(i_, word.size()) != word)
            return false;
        i_ += word.size();
        return true;
    }

    // Parses one value into v; with v null the value is only checked.
    bool value(Value* v, int depth) {
        // The document's value has depth 0 and what a container holds is one deeper, so a value at
        // depth 512 is accepted and one at 513 refused. The end check guards the read of t_[i_]
        // below.
        if (depth > maxDepth || i_ >= t_.size())
            return false;
        Value scratch;
        Value& out = v ? *v : scratch;
        switch (t_[i_]) {
        case '{': out.type = Value::Type::Object; return object(v, depth + 1);
        case '[': out.type = Value::Type::Array; return array(v, depth + 1);
        case '"': out.type = Value::Type::String; return string(v ? &v->str : nullptr);
        case 't': out.type = Value::Type::Bool; return literal("true");
        case 'f': out.type = Value::Type::Bool; return literal("false");
        case 'n': out.type = Value::Type::Null; return literal("null");
        // Whatever starts otherwise is tried as a number, which also refuses strays such as the
        // ']' after the comma in "[1,]".
        default: out.type = Value::Type::Number; return number();
        }
    }

    bool object(Value* v, int depth) {
        ++i_;
        skipSpace();
        if (at('}')) { ++i_; return true; }
        for (;;) {
            skipSpace();
            std::string name;
            if (!at('"') || !string(v ? &name : nullptr))
                return false;
            skipSpace();
            if (!at(':'))
                return false;
            ++i_;
            skipSpace();
            Value m;
            if (!value(v ? &m : nullptr, depth))
                return false;
            // Duplicate names are all kept, in the order of the text; decodeObject relies on that
            // order.
            if (v)
                v->members.push_back({std::move(name), std::move(m)});
            skipSpace();
            // After a comma the loop demands another name, so a trailing comma is refused.
            if (at(',')) { ++i_; continue; }
            if (at('}')) { ++i_; return true; }
            return false;
        }
    }

    // Items past maxItems_ are checked but not kept.
    bool array(Value* v, int depth) {
        ++i_;
        skipSpace();
        if (at(']')) { ++i_; return true; }
        for (;;) {
            skipSpace();
            // The limit holds for each array by itself, nested ones included. With maxItems 2,
            // "[1,2,3]" yields two items, yet the third must still be valid JSON. The null passed
            // for a dropped item reaches everything inside it, so none of that is kept either.
            bool keep = v && v->items.size() < maxItems_;
            Value item;
            if (!value(keep ? &item : nullptr, depth))
                return false;
            if (keep)
                v->items.push_back(std::move(item));
            skipSpace();
            if (at(',')) { ++i_; continue; }
            if (at(']')) { ++i_; return true; }
            return false;
        }
    }

    bool digits() {
        size_t start = i_;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9')
            ++i_;
        return i_ > start;
    }

    bool number() {
        if (at('-'))
            ++i_;
        // A leading zero stands alone: in "01" the number ends after the 0, and the caller refuses
        // the 1.
        if (at('0'))
            ++i_;
        else if (!digits())
            return false;
        if (at('.')) {
            ++i_;
            if (!digits())
                return false;
        }
        if (at('e') || at('E')) {
            ++i_;
            if (at('+') || at('-'))
                ++i_;
            if (!digits())
                return false;
        }
        return true;
    }

    bool hex4(uint32_t& out) {
        if (i_ + 4 > t_.size())
            return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            char c = t_[i_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // A \u escape, with surrogate pairs joined; a lone surrogate becomes U+FFFD.
    bool unicodeEscape(std::string& out) {
        uint32_t cp;
        if (!hex4(cp))
            return false;
        if (cp >= 0xD800 && cp < 0xDC00 && t_.substr(i_, 2) == "\\u") {
            size_t save = i_;
            i_ += 2;
            uint32_t lo;
            if (!hex4(lo))
                return false;
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                utf8::append(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
                return true;
            }
            i_ = save;  // not a pair: the second escape is read on its own
        }
        if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        utf8::append(out, cp);
        return true;
    }

    // Reads a string into target; with target null it is only checked.
    bool string(std::string* target) {
        std::string scratch;
        std::string& out = target ? *target : scratch;
        ++i_;
        for (;;) {
            if (i_ >= t_.size())
                return false;
            unsigned char c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') { ++i_; return true; }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++i_ >= t_.size())
                    return false;
                char e = t_[i_++];
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': if (!unicodeEscape(out)) return false; break;
                default: return false;
                }
                continue;
            }
            size_t n = utf8::validAt(t_, i_);
            // Only one byte is skipped, because the next one may start a valid character.
            if (n == 0) {
                out += utf8::replacement;
                ++i_;
            } else {
                if (target)
                    out.append(t_.substr(i_, n));
                i_ += n;
            }
        }
    }
};

// Folds ASCII letters only; other bytes must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

std::optional<Value> parse(std::string_view text, size_t maxItems) { return Parser(text, maxItems).document(); }

bool decodeObject(const Value& v, std::initializer_list<Field> fields) {
    // A null document counts as an object without members: the targets keep what they held.
    if (v.type == Value::Type::Null)
        return true;
    if (v.type != Value::Type::Object)
        return false;
    bool clean = true;
    for (const auto& [name, m] : v.members) {
        for (const Field& f : fields) {
            if (!sameName(name, f.key))
                continue;
            // The last string among duplicate names wins. Null leaves the target as it was; any
            // other type does too, but makes the result false while the remaining members are
            // still decoded.
            if (m.type == Value::Type::String)
                *f.target = m.str;
            else if (m.type != Value::Type::Null)
                clean = false;
            // A member fills only the first field whose key matches.
            break;
        }
    }
    return clean;
}

void appendString(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = utf8::validAt(s, i);
        if (n == 0) {
            out += utf8::replacement;
            ++i;
            continue;
        }
        std::string_view ch = s.substr(i, n);
        i += n;
        // U+2028 and U+2029 are legal in JSON strings but ended a line in older JavaScript;
        // escaped, they suit script text too.
        if (ch == "\xE2\x80\xA8") { out += "\\u2028"; continue; }
        if (ch == "\xE2\x80\xA9") { out += "\\u2029"; continue; }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': case '>': case '&':
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                // c is only the first byte; ch holds the character's whole sequence.
                out.append(ch);
            }
        }
    }
    out += '"';
}

} // namespace velmo::json
