#include "http.h"

#include "ca_bundle.h"
#include "translate.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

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

// What one transfer saw, filled by libcurl's callbacks.
struct Transfer {
    const Context* ctx = nullptr;
    const OnProgress* onProgress = nullptr;
    long status = 0;            // of the latest response head
    bool headDone = false;      // the latest response head was complete
    bool cappedByUs = false;    // we stopped the transfer at the body limit
    std::string body;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        size_t sp = line.find(' ');
        t->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
        t->headDone = false;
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
    size_t len = size * n;
    size_t room = bodyLimit - t->body.size();
    if (len > room) {
        t->body.append(data, room);
        t->cappedByUs = true;
        return 0;  // stops the transfer; told apart from a failure by cappedByUs
    }
    t->body.append(data, len);
    return len;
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
    ErrorKind kind = code == CURLE_OPERATION_TIMEDOUT      ? ErrorKind::Timeout
                     : code == CURLE_ABORTED_BY_CALLBACK ? ErrorKind::Cancelled  // only a cancelled context aborts
                                                         : ErrorKind::Plain;
    return Error(std::move(text), kind);
}

std::string statusText(long code) {
    std::string s = std::to_string(code);
    std::string_view reason = reasonPhrase(code);
    if (!reason.empty())
        s.append(" ").append(reason);
    return s;
}

} // namespace

void HttpClient::globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::HttpClient(HttpSettings settings) : s_(std::move(settings)) { globalInit(); }

std::string HttpClient::url(std::string_view pathAndQuery) const {
    return "https://" + s_.host + std::string(pathAndQuery);
}

Result<std::string> HttpClient::get(const Context& ctx, const std::string& url, const OnProgress& onProgress) const {
    Easy easy(curl_easy_init());
    if (!easy)
        return Error(tr("can't start an HTTP request"));
    CURL* c = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer t;
    t.ctx = &ctx;
    t.onProgress = &onProgress;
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
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, s_.timeoutMs);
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
    const bool stoppedByUs = rc == CURLE_WRITE_ERROR && (t.cappedByUs || t.status != 200);
    const bool failed = rc != CURLE_OK && !stoppedByUs;
    const bool responded = t.headDone && !(t.status >= 300 && t.status < 400 && failed);

    if (!responded) {
        if (t.status == 0 && (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL))
            return clientError(rc, errbuf);  // the request could not be built
        // TRANSLATORS: %s is the service's host name, e.g. gitlab.com; the reason follows after ": ".
        return Error::caused(trf("can't reach %s", {s_.host}), clientError(rc, errbuf));
    }
    if (t.status == 429)
        // TRANSLATORS: %s is the service's host name, e.g. gitlab.com.
        return Error(trf("%s asks to wait a minute (too many requests), try again shortly", {s_.host}));
    if (t.status == 200) {
        if (failed)
            return clientError(rc, errbuf);  // the body could not be read whole
        return std::move(t.body);
    }
    // TRANSLATORS: %1$s is the service's host name, e.g. gitlab.com; %2$s is the HTTP status
    // as the protocol names it, e.g. "404 Not Found" (it stays in English).
    return Error(trf("%1$s answered %2$s", {s_.host, statusText(t.status)}));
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
