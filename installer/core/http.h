// The process's HTTPS client and the rules of every request the installer makes.
#pragma once

#include "context.h"
#include "result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmo {

// Responses are read up to this many (decoded) bytes; the rest is never read.
inline constexpr size_t bodyLimit = 67'108'864;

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

struct HttpSettings {
    std::string host;       // host or host:port of the service; every request goes there by HTTPS
    std::string caFile;     // a CA bundle to trust instead of the system's; empty: the system's
    long timeoutMs = 60'000; // one overall limit per request, body included
};

class HttpClient {
public:
    explicit HttpClient(HttpSettings settings);

    // The program's one client, made from the build-time settings.
    static const HttpClient& process();
    // libcurl's global set-up; call once at start before any thread. Safe to repeat.
    static void globalInit();

    const std::string& host() const { return s_.host; }
    // "https://" + host + pathAndQuery.
    std::string url(std::string_view pathAndQuery) const;

    // One GET request. Each call uses its own handle, so calls from several
    // threads at once are safe. onProgress hears about the 200 answer's body only.
    Result<std::string> get(const Context& ctx, const std::string& url, const OnProgress& onProgress = {}) const;

private:
    HttpSettings s_;
};

// The standard reason phrase of an HTTP status code, or "" when there is none.
std::string_view reasonPhrase(long code);

} // namespace velmo
