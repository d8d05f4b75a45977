#include "error.h"

#include "translate.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace velmo {

Error::Error(std::string text, ErrorKind kind, int errnum)
    : present_(true), text_(std::move(text)), kind_(kind), errnum_(errnum) {}

std::string reasonText(int errnum) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    std::string s = strerror_r(errnum, buf, sizeof buf);
    // Lowercased to read on after a colon, as in "open /a: permission denied"; the unsigned cast
    // keeps bytes above 127 valid for tolower.
    if (!s.empty())
        s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

namespace {
// A path as text to show: a NUL byte, which a path can hold only by mistake,
// is spelled out instead of ending the text early.
void appendPath(std::string& t, std::string_view path) {
    for (char c : path) {
        if (c == '\0')
            t += "\\0";
        else
            t += c;
    }
}
} // namespace

Error Error::sys(std::string_view op, std::string_view path, int errnum) {
    std::string t;
    t.append(op).append(" ");
    appendPath(t, path);
    return Error(joinedText(t, reasonText(errnum)), ErrorKind::System, errnum);
}

Error Error::sys2(std::string_view op, std::string_view from, std::string_view to, int errnum) {
    std::string t;
    t.append(op).append(" ");
    appendPath(t, from);
    t.append(" ");
    appendPath(t, to);
    return Error(joinedText(t, reasonText(errnum)), ErrorKind::System, errnum);
}

// Replaces each %w in one pass over format, so a %w inside the cause's own text stays as it is;
// any other % is copied unchanged.
Error Error::wrap(std::string_view format, const Error& cause) {
    std::string t;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'w') {
            t += cause.text();
            ++i;
        } else {
            t += format[i];
        }
    }
    Error e(std::move(t));
    // The cause is copied once into shared, constant storage, so copies of this error can share
    // it.
    e.cause_ = std::make_shared<const Error>(cause);
    return e;
}

Error Error::caused(std::string_view text, const Error& cause) {
    Error e(causedText(text, cause));
    e.cause_ = std::make_shared<const Error>(cause);
    return e;
}

Error Error::hiding(std::string text, const Error& cause) {
    Error e(std::move(text));
    e.cause_ = std::make_shared<const Error>(cause);
    return e;
}

Error Error::rateLimited(std::string text, long long seconds) {
    Error e(std::move(text), ErrorKind::RateLimited);
    e.wait_ = seconds;
    return e;
}

std::string joinedText(std::string_view text, std::string_view reason) {
    // TRANSLATORS: a failure and its reason, e.g. "Couldn't install: the download is damaged, try again"
    // or "open /home/ann/x: permission denied". %1$s is what failed, %2$s why; a chain of reasons
    // repeats it ("a: b: c"). Use your language's colon and spacing.
    return trf("%1$s: %2$s", {text, reason});
}

std::string causedText(std::string_view text, const Error& cause) { return joinedText(text, cause.text()); }

bool Error::is(ErrorKind kind) const {
    for (const Error* e = this; e && e->present_; e = e->cause())
        if (e->kind_ == kind)
            return true;
    return false;
}

bool Error::isPermission() const {
    // The errno counts only on a System error, and one match anywhere in the chain is enough.
    for (const Error* e = this; e && e->present_; e = e->cause())
        if (e->kind_ == ErrorKind::System && (e->errnum_ == EACCES || e->errnum_ == EPERM))
            return true;
    return false;
}

long long Error::waitSeconds() const {
    for (const Error* e = this; e && e->present_; e = e->cause())
        if (e->kind_ == ErrorKind::RateLimited)
            return e->wait_;
    return 0;
}

} // namespace velmo
