/*
 * Reads brace-nested key-value text into a tree of nodes and picks the library folders out of it.
 * libraryPaths calls parse, which runs a fresh Parser over the text: next cuts one token at a
 * time, and block turns tokens into nodes, calling itself for each nested block. The parser only
 * views the caller's text, while nodes own their strings. A bad token or brace fails the whole
 * parse, so no partial tree comes out.
 */
#include "vdf.h"

#include "letter_case.h"

namespace velmo::vdf {

namespace {

// Bounds the recursion in block, and so the stack it uses. The top level counts as one, so 31
// nested blocks parse and a 32nd fails.
constexpr int maxDepth = 32;
constexpr size_t maxNodes = 10'000;

class Parser {
public:
    explicit Parser(std::string_view t) : t_(t) {}

    std::optional<std::vector<Node>> document() {
        std::vector<Node> top;
        if (!block(top, 0, false))
            return std::nullopt;
        return top;
    }

private:
    enum class Tok { End, Open, Close, Text, Bad };
    std::string_view t_;
    size_t i_ = 0;
    size_t nodes_ = 0;
    std::string text_;  // the last Text token

    void skipSpaceAndComments() {
        while (i_ < t_.size()) {
            char c = t_[i_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i_;
            } else if (t_.substr(i_, 2) == "//") {
                size_t nl = t_.find('\n', i_);
                i_ = nl == std::string_view::npos ? t_.size() : nl + 1;
            } else {
                return;
            }
        }
    }

    Tok quoted() {
        text_.clear();
        for (++i_; i_ < t_.size(); ++i_) {
            char c = t_[i_];
            if (c == '"') {
                ++i_;
                return Tok::Text;
            }
            if (c == '\\' && i_ + 1 < t_.size()) {
                char n = t_[++i_];
                // A character other than n or t stands for itself: "D:\\Games" is read with one
                // backslash, and an escaped quote does not end the string.
                text_ += n == 'n' ? '\n' : n == 't' ? '\t' : n;
                continue;
            }
            text_ += c;
        }
        return Tok::Bad;  // unterminated
    }

    Tok next() {
        skipSpaceAndComments();
        if (i_ >= t_.size())
            return Tok::End;
        char c = t_[i_];
        if (c == '{') { ++i_; return Tok::Open; }
        if (c == '}') { ++i_; return Tok::Close; }
        if (c == '"')
            return quoted();
        // An unquoted word holds at least one character, since spaces, braces and quotes were
        // handled above. A "//" inside it does not start a comment.
        size_t start = i_;
        while (i_ < t_.size() && std::string_view(" \t\r\n{}\"").find(t_[i_]) == std::string_view::npos)
            ++i_;
        text_.assign(t_.substr(start, i_ - start));
        return Tok::Text;
    }

    // A condition such as [$WIN32] may follow a value; it is read and ignored.
    void skipCondition() {
        size_t save = i_;
        skipSpaceAndComments();
        if (i_ < t_.size() && t_[i_] == '[') {
            size_t close = t_.find(']', i_);
            size_t nl = t_.find('\n', i_);
            // With no newline left, nl is npos, the largest size_t, so a condition on the last
            // line still passes.
            if (close != std::string_view::npos && close < nl) {
                i_ = close + 1;
                return;
            }
        }
        i_ = save;
    }

    // Reads key-value pairs up to the closing brace (inner) or the end (top).
    bool block(std::vector<Node>& out, int depth, bool inner) {
        for (;;) {
            Tok k = next();
            // The end of the text is right only at the top level, and a closing brace only inside
            // a block.
            if (k == Tok::End)
                return !inner;
            if (k == Tok::Close)
                return inner;
            // The count is shared by all levels, so it limits the whole tree and not each block.
            if (k != Tok::Text || ++nodes_ > maxNodes)
                return false;
            Node n;
            // The key has to leave text_ before the next token is read, because a text value
            // overwrites it.
            n.key = std::move(text_);
            Tok v = next();
            if (v == Tok::Text) {
                n.value = std::move(text_);
            } else if (v == Tok::Open) {
                n.block = true;
                if (depth + 1 >= maxDepth || !block(n.children, depth + 1, true))
                    return false;
            } else {
                return false;
            }
            skipCondition();
            out.push_back(std::move(n));
        }
    }
};

bool numbered(std::string_view key) {
    if (key.empty())
        return false;
    for (char c : key)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::optional<std::vector<Node>> parse(std::string_view text) { return Parser(text).document(); }

std::vector<std::string> libraryPaths(std::string_view text) {
    std::vector<std::string> out;
    std::optional<std::vector<Node>> doc = parse(text);
    if (!doc)
        return out;
    for (const Node& top : *doc) {
        // Steam's keys ignore letter case: "LibraryFolders" in older files.
        if (!top.block || !sameLetters(top.key, "libraryfolders"))
            continue;
        for (const Node& entry : top.children) {
            if (!numbered(entry.key))
                continue;
            // Both "1" "/mnt/games" and "1" { "path" "/mnt/games" } add "/mnt/games". The text is
            // passed on as written; the caller decides whether it is a usable path.
            if (!entry.block) {
                out.push_back(entry.value);
                continue;
            }
            for (const Node& field : entry.children)
                if (!field.block && sameLetters(field.key, "path"))
                    out.push_back(field.value);
        }
    }
    return out;
}

} // namespace velmo::vdf
