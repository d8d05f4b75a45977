// The process's HTTPS client and the rules of every request the installer makes.
#pragma once

#include "context.h"
#include "result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmo {

// Small answers (get) are read up to this many (decoded) bytes; the rest is never read.
inline constexpr size_t bodyLimit = 67'108'864;
// A download (download) takes at most this many (decoded) bytes: far above
// any add-on, so that only a broken or hostile answer meets it.
inline constexpr uint64_t downloadLimit = uint64_t{1} << 30;

// How far a response body has come: bytes received so far, and the size the
// answer announced (0: it announced none). Both count bytes as they arrive,
// before any gzip encoding is undone.
struct Progress {
    uint64_t received = 0;
    uint64_t total = 0;
    bool operator==(const Progress&) const = default;
};
// Called on the requesting thread, often: also when nothing moved.
using OnProgress = std::function<void(const Progress&)>;

// Takes a 200 answer's body as it arrives. An error it returns stops the
// transfer and is the request's outcome.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Before the first piece: the size the answer announced (0: none).
    virtual Error begin(uint64_t announced) = 0;
    virtual Error take(std::string_view piece) = 0;
};

// A transfer that keeps moving, however slowly, is never cut off: only one
// that moves less than stallBytes a second for stallSeconds has stalled. Small
// answers have an overall limit besides; downloads have none.
struct HttpSettings {
    std::string host;             // host or host:port of the service; every request goes there by HTTPS
    std::string caFile;           // a CA bundle to trust instead of the system's; empty: the system's
    long answerLimitMs = 60'000;  // the whole of a small answer (get), head and body
    long connectLimitMs = 30'000; // name look-up, connection and TLS handshake
    long stallBytes = 1024;
    long stallSeconds = 30;
    uint64_t downloadLimit = velmo::downloadLimit;
};

class HttpClient {
public:
    explicit HttpClient(HttpSettings settings);

    // The program's one client, made from the build-time settings.
    static const HttpClient& process();
    // Opens libcurl and does its global set-up, which the first request does
    // otherwise: for a program that makes requests at once. Safe to repeat.
    static void globalInit();

    const std::string& host() const { return s_.host; }
    // "https://" + host + pathAndQuery.
    std::string url(std::string_view pathAndQuery) const;

    const HttpSettings& settings() const { return s_; }

    // One GET request for a small answer, kept in memory, within the overall
    // limit. Each call uses its own handle, so calls from several threads at
    // once are safe. onProgress hears about the 200 answer's body only.
    Result<std::string> get(const Context& ctx, const std::string& url, const OnProgress& onProgress = {}) const;
    // One GET request whose 200 body goes to sink as it arrives, with no
    // overall limit while it moves.
    Error download(const Context& ctx, const std::string& url, BodySink& sink, const OnProgress& onProgress = {}) const;

private:
    Error perform(const Context& ctx, const std::string& url, BodySink& sink, const OnProgress& onProgress,
                  long overallLimitMs) const;
    HttpSettings s_;
};

// How long the service asked to wait, in words: "5 minutes", "24 hours".
std::string waitText(long long seconds);

// The standard reason phrase of an HTTP status code, or "" when there is none.
std::string_view reasonPhrase(long code);

} // namespace velmo
