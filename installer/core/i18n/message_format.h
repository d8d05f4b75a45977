// A small printf-like formatter for translated texts. It knows only %s, %d,
// their positional forms %N$s and %N$d, and %%, and never reads an argument
// that was not given: a format it cannot fill exactly is refused, so that a
// faulty translation shows the English text instead of garbage or a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmo {

// One value to put into a format: a text (%s) or a whole number (%d).
class FormatArg {
public:
    FormatArg(std::string_view text) : text_(text) {}
    FormatArg(const std::string& text) : text_(text) {}
    FormatArg(const char* text) : text_(text ? text : "") {}
    FormatArg(int n) : number_(n), isNumber_(true) {}
    FormatArg(long n) : number_(n), isNumber_(true) {}
    FormatArg(long long n) : number_(n), isNumber_(true) {}
    FormatArg(unsigned n) : number_(n), isNumber_(true) {}
    FormatArg(unsigned long n) : number_(static_cast<int64_t>(n)), isNumber_(true) {}
    FormatArg(unsigned long long n) : number_(static_cast<int64_t>(n)), isNumber_(true) {}

    bool isNumber() const { return isNumber_; }
    std::string_view text() const { return text_; }
    int64_t number() const { return number_; }

private:
    std::string_view text_;
    int64_t number_ = 0;
    bool isNumber_ = false;
};

// format filled with args, or nothing when format is malformed, mixes plain and
// positional placeholders, names an argument that is missing, or asks for a
// text where a number was given (or the other way round).
std::optional<std::string> formatMessage(std::string_view format, std::span<const FormatArg> args);

// translated filled with args; when that fails, english filled with args; when
// that fails too (a fault of ours), english as it stands.
std::string formatTranslated(std::string_view translated, std::string_view english, std::span<const FormatArg> args);

} // namespace velmo
