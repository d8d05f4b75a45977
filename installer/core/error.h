// One error type for the whole program: a text written for the user, plus
// optionally the error it wraps, so callers can ask what it is underneath.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmo {

enum class ErrorKind {
    Plain,       // nothing a caller asks about
    System,      // a failed system call; errnum() tells which
    Timeout,     // the HTTP client's time limit ran out
    Cancelled,   // the user cancelled: the folder dialog, or a request through its Context
    RateLimited, // the service asked us to wait; waitSeconds() says how long, when it said
    Damaged,     // an archive's entry could not be read whole
};

class Error {
public:
    // The empty error: "no error".
    Error() = default;
    explicit Error(std::string text, ErrorKind kind = ErrorKind::Plain, int errnum = 0);

    // A failed system call, in the platform's form: "open /a/b: permission denied"
    // (the call's name stays as it is; the reason comes in the user's language).
    static Error sys(std::string_view op, std::string_view path, int errnum);
    static Error sys2(std::string_view op, std::string_view from, std::string_view to, int errnum);
    // A wrapping error: every "%w" in format prints cause's text; cause stays inside.
    static Error wrap(std::string_view format, const Error& cause);
    // A wrapping error whose text is text joined with cause's text, as joinedText joins them.
    static Error caused(std::string_view text, const Error& cause);
    // A wrapping error whose text is text alone; cause stays inside.
    static Error hiding(std::string text, const Error& cause);
    // The service asked to wait seconds (0: it did not say how long).
    static Error rateLimited(std::string text, long long seconds);

    explicit operator bool() const { return present_; }
    const std::string& text() const { return text_; }
    ErrorKind kind() const { return kind_; }
    int errnum() const { return errnum_; }
    const Error* cause() const { return cause_.get(); }

    // Whether this error or any error it wraps is of the given kind.
    bool is(ErrorKind kind) const;
    // Whether this error or any error it wraps is EACCES or EPERM.
    bool isPermission() const;
    // How long the service asked to wait, from this error or one it wraps; 0: not said.
    long long waitSeconds() const;

private:
    bool present_ = false;
    std::string text_;
    ErrorKind kind_ = ErrorKind::Plain;
    int errnum_ = 0;
    long long wait_ = 0;
    std::shared_ptr<const Error> cause_;
};

// A failure's text and its reason joined in the user's language: "text: reason"
// in English, with the colon and spacing the language uses.
std::string joinedText(std::string_view text, std::string_view reason);
// text joined with cause's text: how a message shows the failure behind it.
std::string causedText(std::string_view text, const Error& cause);

// The system's reason for errnum, lower-cased at the start: "permission denied".
std::string reasonText(int errnum);

} // namespace velmo
