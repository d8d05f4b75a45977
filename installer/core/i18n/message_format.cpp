/*
 * Fills a translated text with its arguments and refuses a format it cannot fill rather than
 * guessing. formatMessage copies ordinary characters and hands a '%' that does not start "%%" to
 * readPlaceholder, which moves the caller's read position and argument counter. formatTranslated
 * tries the translation first, then the English.
 */
#include "message_format.h"

#include <charconv>

namespace velmo {

namespace {

// One placeholder read from a format: which argument, and as what.
struct Placeholder {
    size_t index = 0;    // into args
    bool number = false; // %d rather than %s
    bool positional = false;
};

// Reads the placeholder after a '%' at format[i] (i is past the '%'), or
// nothing when it is not one we know. Moves i past it.
std::optional<Placeholder> readPlaceholder(std::string_view format, size_t& i, size_t& next) {
    Placeholder p;
    size_t digits = i;
    while (digits < format.size() && format[digits] >= '0' && format[digits] <= '9')
        ++digits;
    if (digits > i) {
        // Digits count only as an argument position, so a width such as %5d is refused. Refusing a
        // leading zero keeps n at 1 or more for the subtraction below.
        if (digits >= format.size() || format[digits] != '$' || format[i] == '0')
            return std::nullopt;
        size_t n = 0;
        auto [end, ec] = std::from_chars(format.data() + i, format.data() + digits, n);
        if (ec != std::errc() || end != format.data() + digits)
            return std::nullopt;
        p.index = n - 1;
        p.positional = true;
        i = digits + 1;
    } else {
        // Only plain placeholders advance next: "%s of %d" takes args 0 and 1, while %2$s means
        // index 1 and leaves next alone.
        p.index = next++;
    }
    if (i >= format.size() || (format[i] != 's' && format[i] != 'd'))
        return std::nullopt;
    p.number = format[i] == 'd';
    ++i;
    return p;
}

} // namespace

std::optional<std::string> formatMessage(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 32);
    size_t next = 0;
    bool sawPlain = false, sawPositional = false;
    for (size_t i = 0; i < format.size();) {
        char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::optional<Placeholder> p = readPlaceholder(format, i, next);
        // The bounds check must come before args is indexed. Arguments that no placeholder names
        // are not an error.
        if (!p || p->index >= args.size() || args[p->index].isNumber() != p->number)
            return std::nullopt;
        (p->positional ? sawPositional : sawPlain) = true;
        if (sawPlain && sawPositional)
            return std::nullopt;
        const FormatArg& a = args[p->index];
        if (a.isNumber())
            out += std::to_string(a.number());
        else
            out += a.text();
    }
    return out;
}

std::string formatTranslated(std::string_view translated, std::string_view english, std::span<const FormatArg> args) {
    if (std::optional<std::string> s = formatMessage(translated, args))
        return std::move(*s);
    if (std::optional<std::string> s = formatMessage(english, args))
        return std::move(*s);
    // Reached when the English does not fit args either; its placeholders are then shown unfilled.
    return std::string(english);
}

} // namespace velmo
