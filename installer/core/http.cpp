#include "http.h"

#include "ca_bundle.h"
#include "curl_library.h"
#include "translate.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <curl/curl.h>
#include <memory>

namespace velmo {

const Context& Context::background() {
    static const Context never;
    return never;
}

namespace {

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The longest wait a Retry-After is taken for: a larger one is a mistake, and
// must not keep an unattended update away for good.
constexpr long long longestWait = 7LL * 24 * 3600;

// What one transfer saw, filled by libcurl's callbacks.
struct Transfer {
    CURL* curl = nullptr;
    const Context* ctx = nullptr;
    const OnProgress* onProgress = nullptr;
    BodySink* sink = nullptr;
    long status = 0;            // of the latest response head
    bool headDone = false;      // the latest response head was complete
    bool begun = false;         // the sink heard of the body
    Error sinkError;            // the sink stopped the transfer
    long long retryAfter = 0;   // seconds the latest head asked to wait; 0: it did not say
};

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// A Retry-After value: seconds, or an HTTP date; 0 when it is neither or has passed.
long long retryAfterSeconds(std::string_view value) {
    std::string v(value);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
        v.pop_back();
    size_t lead = v.find_first_not_of(" \t");
    v.erase(0, lead == std::string::npos ? v.size() : lead);
    if (v.empty())
        return 0;
    if (v.find_first_not_of("0123456789") == std::string::npos)
        return v.size() > 9 ? longestWait : std::min(std::atoll(v.c_str()), longestWait);
    time_t when = curl_getdate(v.c_str(), nullptr);
    time_t now = std::time(nullptr);
    return when == -1 || when <= now ? 0 : std::min<long long>(when - now, longestWait);
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        size_t sp = line.find(' ');
        t->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
        t->headDone = false;
        t->retryAfter = 0;
    } else if (startsWithNoCase(line, "retry-after:")) {
        t->retryAfter = retryAfterSeconds(line.substr(12));
    } else if (line == "\r\n" || line == "\n") {
        t->headDone = t->status >= 200;  // an interim 1xx head is followed by another
        // Only a 200 body is ever read, and a redirect's is the client's to
        // skip: any other answer is complete with its head, however slowly
        // its body would come.
        if (t->headDone && t->status != 200 && (t->status < 300 || t->status >= 400))
            return 0;  // stops the transfer; told apart from a failure by the status
    }
    return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->status != 200)
        return 0;  // only a 200 body is ever read
    if (!t->begun) {
        t->begun = true;
        curl_off_t announced = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        t->sinkError = t->sink->begin(static_cast<uint64_t>(std::max<curl_off_t>(announced, 0)));
    }
    if (!t->sinkError)
        t->sinkError = t->sink->take(std::string_view(data, size * n));
    return t->sinkError ? 0 : size * n;  // 0 stops the transfer; told apart by sinkError
}

int onTransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->ctx->cancelled())
        return 1;
    if (*t->onProgress && t->headDone && t->status == 200)
        (*t->onProgress)({static_cast<uint64_t>(std::max<curl_off_t>(dlnow, 0)),
                          static_cast<uint64_t>(std::max<curl_off_t>(dltotal, 0))});
    return 0;
}

Error clientError(CURLcode code, const char* buf) {
    std::string text = buf[0] ? buf : curl_easy_strerror(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    ErrorKind kind = code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Plain;
    return Error(std::move(text), kind);
}

// Why the host could not be reached, in the player's words where the library's
// would mean nothing to a player; the library's own stays inside as the cause.
Error unreachableBecause(CURLcode rc, const Error& cause) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        // TRANSLATORS: after "can't reach gitlab.com", joined as in "%1$s: %2$s"; "its" is the service's.
        return Error::hiding(tr("its address can't be looked up; check that this computer is online"), cause);
    case CURLE_COULDNT_CONNECT:
        // TRANSLATORS: after "can't reach gitlab.com", joined as in "%1$s: %2$s".
        return Error::hiding(tr("nothing answered at its address; check that this computer is online, or try again "
                                "later"),
                             cause);
    case CURLE_OPERATION_TIMEDOUT:
        // TRANSLATORS: after "can't reach gitlab.com", joined as in "%1$s: %2$s".
        return Error::hiding(tr("it didn't answer in time; the link may be slow or down, try again"), cause);
    case CURLE_PEER_FAILED_VERIFICATION:
        // TRANSLATORS: after "can't reach gitlab.com", joined as in "%1$s: %2$s". The certificate is
        // what proves a secure (HTTPS) connection goes to the real service.
        return Error::hiding(tr("its certificate can't be trusted; check that this computer's clock is right, or "
                                "whether something on the network stands in between"),
                             cause);
    case CURLE_SSL_CONNECT_ERROR:
        // TRANSLATORS: after "can't reach gitlab.com", joined as in "%1$s: %2$s".
        return Error::hiding(tr("no secure connection could be made with it; try again later"), cause);
    default:
        return cause;
    }
}

// A connection that was made and then lost, before the answer's head or in its body.
bool brokeOff(CURLcode rc) {
    switch (rc) {
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

// A body that began but did not come whole, in the player's words; the
// library's own stays inside as the cause.
Error brokenBody(const std::string& host, CURLcode rc, const Error& cause) {
    if (rc == CURLE_OPERATION_TIMEDOUT)
        // TRANSLATORS: %s is the service's host name, e.g. gitlab.com. The answer stopped coming
        // (almost nothing arrived for a while).
        return Error::hiding(trf("the connection to %s stalled, try again", {host}), cause);
    if (rc == CURLE_BAD_CONTENT_ENCODING)
        // TRANSLATORS: %s is the service's host name, e.g. gitlab.com.
        return Error::hiding(trf("%s sent a damaged answer, try again", {host}), cause);
    // TRANSLATORS: %s is the service's host name, e.g. gitlab.com.
    return Error::hiding(trf("the connection to %s broke off, try again", {host}), cause);
}

// The answer to a small request, kept in memory up to bodyLimit.
class MemorySink : public BodySink {
public:
    Error begin(uint64_t) override { return {}; }
    Error take(std::string_view piece) override {
        size_t room = bodyLimit - body.size();
        body.append(piece.substr(0, room));
        full = piece.size() > room;
        return full ? Error("full") : Error();  // stops the transfer; get() keeps what came
    }
    std::string body;
    bool full = false;
};

Error tooManyRequests(const std::string& host, long long waitSeconds) {
    if (waitSeconds <= 0)
        // TRANSLATORS: %s is the service's host name, e.g. gitlab.com.
        return Error::rateLimited(trf("%s asks to wait a minute (too many requests), try again shortly", {host}), 0);
    // TRANSLATORS: %1$s is the service's host name, e.g. gitlab.com; %2$s how long it asks to
    // wait, e.g. "5 minutes" or "24 hours".
    return Error::rateLimited(trf("%1$s asks to wait %2$s (too many requests), try again after that",
                                  {host, waitText(waitSeconds)}),
                              waitSeconds);
}

std::string statusText(long code) {
    std::string s = std::to_string(code);
    std::string_view reason = reasonPhrase(code);
    if (!reason.empty())
        s.append(" ").append(reason);
    return s;
}

} // namespace

void HttpClient::globalInit() { curlLibraryError(); }

HttpClient::HttpClient(HttpSettings settings) : s_(std::move(settings)) {}

std::string HttpClient::url(std::string_view pathAndQuery) const {
    return "https://" + s_.host + std::string(pathAndQuery);
}

Result<std::string> HttpClient::get(const Context& ctx, const std::string& url, const OnProgress& onProgress) const {
    MemorySink sink;
    Error e = perform(ctx, url, sink, onProgress, s_.answerLimitMs);
    if (e && !sink.full)
        return e;
    return std::move(sink.body);
}

Error HttpClient::download(const Context& ctx, const std::string& url, BodySink& sink,
                           const OnProgress& onProgress) const {
    return perform(ctx, url, sink, onProgress, 0);
}

Error HttpClient::perform(const Context& ctx, const std::string& url, BodySink& sink, const OnProgress& onProgress,
                          long overallLimitMs) const {
    if (Error missing = curlLibraryError())
        return missing;
    Easy easy(curl_easy_init());
    if (!easy)
        return Error(tr("can't start an HTTP request"));
    CURL* c = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer t;
    t.curl = c;
    t.ctx = &ctx;
    t.onProgress = &onProgress;
    t.sink = &sink;
    Slist headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    static const std::string agent = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, overallLimitMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, s_.connectLimitMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, s_.stallBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, s_.stallSeconds);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (Error e = useTrustStore(c, s_.caFile))
        return e;
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    // A proxy's answer to CONNECT is not the service's: keep it from the head we judge.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_WRITE_ERROR && t.sinkError)
        return t.sinkError;
    if (rc == CURLE_ABORTED_BY_CALLBACK)  // only a cancelled context aborts
        return Error("stopped", ErrorKind::Cancelled);  // each caller says what was stopped
    const bool failed = rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.status != 200);
    const bool redirected = t.status >= 300 && t.status < 400;
    if (failed && redirected && rc == CURLE_UNSUPPORTED_PROTOCOL)
        // TRANSLATORS: %s is the service's host name, e.g. gitlab.com. It redirected the request to
        // an address without encryption (plain http), which the installer never follows.
        return Error::hiding(trf("%s sent the installer to an unsafe address, try again later", {s_.host}),
                             clientError(rc, errbuf));
    curl_off_t secured = 0;  // when the TLS handshake was done; 0: it never was
    curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &secured);
    if (failed && secured > 0 && brokeOff(rc))
        return brokenBody(s_.host, rc, clientError(rc, errbuf));  // the host was reached, then lost
    if (!t.headDone || (failed && redirected)) {
        if (t.status == 0 && (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL))
            return clientError(rc, errbuf);  // the request could not be built
        // TRANSLATORS: %s is the service's host name, e.g. gitlab.com; the reason follows, joined as in "%1$s: %2$s".
        return Error::caused(trf("can't reach %s", {s_.host}), unreachableBecause(rc, clientError(rc, errbuf)));
    }
    if (t.status == 429)
        return tooManyRequests(s_.host, t.retryAfter);
    if (t.status == 200)
        return failed ? brokenBody(s_.host, rc, clientError(rc, errbuf)) : Error();
    // TRANSLATORS: %1$s is the service's host name, e.g. gitlab.com; %2$s is the HTTP status
    // as the protocol names it, e.g. "404 Not Found" (it stays in English).
    return Error(trf("%1$s answered %2$s", {s_.host, statusText(t.status)}));
}

std::string waitText(long long seconds) {
    long long minutes = (seconds + 59) / 60;
    if (minutes < 120) {
        long long n = std::max(minutes, 1LL);
        // TRANSLATORS: a length of time; %d is a number of minutes.
        return trnf("%d minute", "%d minutes", static_cast<unsigned long>(n), {n});
    }
    long long hours = (minutes + 59) / 60;
    // TRANSLATORS: a length of time; %d is a number of hours.
    return trnf("%d hour", "%d hours", static_cast<unsigned long>(hours), {hours});
}

std::string_view reasonPhrase(long code) {
    switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
    }
}

} // namespace velmo
