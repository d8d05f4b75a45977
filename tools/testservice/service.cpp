/*
 * Serves a commit list and a zip archive over HTTPS on loopback, with a CA and a server
 * certificate made in memory for each Service. Both API routes share one handler: it records the
 * request, copies the behaviour set for that endpoint, then sends a normal body or one of the
 * faults. The control routes change the same state through the public setters. mu_ guards the
 * settings and the request records, and wake_ with stopping_ releases handlers that wait. start()
 * registers the routes before it listens, and stop() raises the flag before it joins the server
 * thread.
 */
#include "service.h"

#include "zipwriter.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <stdexcept>

namespace velmo::testservice {

namespace {

// 64 MiB plus 4096 bytes, 67,112,960 in all.
constexpr size_t hugeSize = 67'108'864 + 4096;

struct PkeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct X509Free { void operator()(X509* x) const { X509_free(x); } };
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Parses value in OpenSSL's config syntax, where a leading "critical," sets the critical flag.
// Throws if the text does not parse for this nid.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("X509V3_EXT_conf_nid");
    // Position -1 appends. The certificate takes a copy, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// With a null issuer the certificate names itself as issuer, and issuerKey must then be its own
// key, or the signature will not verify.
Cert makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca, long serial) {
    Cert c(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
    // Valid from an hour ago, so a slightly slow clock still accepts it, and for seven days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 7L * 24 * 3600);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // The self-signed case copies the subject, so the CN has to be in place before this.
    X509_set_issuer_name(c.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* iss = issuer ? issuer : c.get();
    if (ca) {
        addExt(c.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        addExt(c.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(c.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
        addExt(c.get(), iss, NID_key_usage, "critical,digitalSignature");
        addExt(c.get(), iss, NID_ext_key_usage, "serverAuth");
        // Clients that connect by address match it against the IP entry here, not against the CN.
        addExt(c.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above.
    X509_sign(c.get(), issuerKey, EVP_sha256());
    return c;
}

// Resets the served connection from 127.0.0.1:port to the peer's port: a
// handler has no hold of its socket, so it is found among the open ones. The
// socket is lingerless, then replaced by an unconnected one, which closes the
// connection at once with a reset; the server then ends its unconnected copy.
void resetConnection(int port, int peerPort) {
    // Skips the three standard streams. If no descriptor up to 4095 matches, nothing is reset.
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t n = sizeof local, m = sizeof peer;
        // The listening socket has the same local port but no peer, so getpeername rules it out.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 || local.sin_family != AF_INET ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0)
            continue;
        // Both ports must match in this direction. A client socket in the same process has them
        // the other way round and is left alone.
        if (ntohs(local.sin_port) != port || ntohs(peer.sin_port) != peerPort)
            continue;
        // Linger on with a zero timeout makes the close send RST instead of the usual FIN.
        linger off{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        // dup2 closes the connection and keeps the descriptor number in use, so the server's own
        // later close cannot hit an unrelated file that was given the same number.
        int dummy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (dummy >= 0) {
            ::dup2(dummy, fd);
            ::close(dummy);
        }
        return;
    }
}

// Quotes s for the JSON built by body(): a"b becomes "a\"b", and a newline becomes backslash and
// n. Other bytes are copied as they are, so UTF-8 text passes through.
std::string jsonString(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '\n') { o += "\\n"; continue; }
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o + "\"";
}

} // namespace

// Defined here so that the header needs no OpenSSL types. The deleters free the four objects.
struct Service::Keys {
    Pkey caKey, serverKey;
    Cert caCert, serverCert;
};

// The CA has to exist first, since its name and key go into the server certificate. Only the CA
// certificate is written out; the private keys stay in memory. Each instance makes a new CA, so a
// client must load the file written by the instance it talks to.
Service::Service(const std::string& caFile) : keys_(std::make_unique<Keys>()) {
    keys_->caKey.reset(EVP_EC_gen("P-256"));
    keys_->serverKey.reset(EVP_EC_gen("P-256"));
    if (!keys_->caKey || !keys_->serverKey)
        throw std::runtime_error("EVP_EC_gen");
    keys_->caCert = makeCert(keys_->caKey.get(), "Velmo test CA", nullptr, keys_->caKey.get(), true, 1);
    keys_->serverCert = makeCert(keys_->serverKey.get(), "127.0.0.1", keys_->caCert.get(), keys_->caKey.get(), false, 2);
    FILE* f = std::fopen(caFile.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write " + caFile);
    PEM_write_X509(f, keys_->caCert.get());
    std::fclose(f);
    commits_ = sampleCommits(3);
}

// A std::thread destroyed while joinable ends the program, so the server thread is joined here if
// the caller has not done it.
Service::~Service() { stop(); }

// For n = 3 the first commit is "Change number 3", with an id starting c0ffee03 and the date
// 2025-01-04T10:00; the next is number 2, dated 2025-01-03T10:01. An n of zero or less gives an
// empty list.
std::vector<Commit> Service::sampleCommits(int n) {
    std::vector<Commit> out;
    for (int i = 0; i < n; ++i) {
        // 8 and 32 hex digits make the 40 of a SHA-1 id, plus the terminator.
        char id[41];
        std::snprintf(id, sizeof id, "%08x%032x", 0xc0ffee00u + static_cast<unsigned>(n - i), 0xabcu + static_cast<unsigned>(i));
        char date[40];
        // Days stay within 1 to 28, valid in every month. Number 28 gives month 2, day 1; after
        // twelve months of 28 days the dates repeat.
        std::snprintf(date, sizeof date, "2025-%02d-%02dT10:%02d:00.000+01:00", 1 + (n - i) / 28 % 12, 1 + (n - i) % 28, i % 60);
        out.push_back({id, "Change number " + std::to_string(n - i), date});
    }
    return out;
}

int Service::start(int port) {
    server_ = std::make_unique<httplib::SSLServer>(keys_->serverCert.get(), keys_->serverKey.get());
    if (!server_->is_valid())
        throw std::runtime_error("SSLServer is not valid");
    route();
    // Not httplib's default SO_REUSEPORT: a second service on the same port (another test run
    // on this machine) would share its connections, answering with another CA. Bound alone,
    // the second one fails to start, and its test says the port is taken.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Both ways of binding end in a port number or a value of zero or less, so one check below
    // covers them.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    // Binding was done above on the caller's thread, so a taken port is reported there as an
    // exception and not lost in this thread.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op until the server runs, so don't hand it out before.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

// Can be called again: by then there is no server and no joinable thread left, so nothing more
// happens.
void Service::stop() {
    {
        // The flag changes under the mutex so that a handler between its check of stopping_ and
        // its sleep cannot miss the wake-up. It stays true from here on, so later waits on it end
        // at once.
        std::lock_guard<std::mutex> lk(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The waiting handlers were woken first because the server thread finishes only when its
    // workers do; a handler still in Hang would block the join.
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
    // Only after the join, as the thread uses server_ until it ends.
    server_.reset();
}

std::string Service::host() const { return "127.0.0.1:" + std::to_string(port_); }

void Service::setCommits(std::vector<Commit> commits) {
    std::lock_guard<std::mutex> lk(mu_);
    commits_ = std::move(commits);
    // Drops a raw body, which body() would otherwise prefer over the new list.
    commitsBody_.clear();
}
// An empty body brings back the list generated from the commits.
void Service::setCommitsBody(std::string body) {
    std::lock_guard<std::mutex> lk(mu_);
    commitsBody_ = std::move(body);
}
std::string Service::pushCommit(const std::string& title, const std::string& date) {
    std::lock_guard<std::mutex> lk(mu_);
    static std::mt19937_64 rng(std::random_device{}());
    char id[41];
    // 16 + 16 + 8 hex digits, again a 40-digit id.
    std::snprintf(id, sizeof id, "%016llx%016llx%08x", static_cast<unsigned long long>(rng()),
                  static_cast<unsigned long long>(rng()), static_cast<unsigned>(rng()));
    // The list is newest first, so a push goes to the front.
    commits_.insert(commits_.begin(), {id, title, date});
    commitsBody_.clear();
    return id;
}
std::vector<Commit> Service::commits() const {
    std::lock_guard<std::mutex> lk(mu_);
    return commits_;
}
void Service::setArchiveFolder(std::string folder) {
    std::lock_guard<std::mutex> lk(mu_);
    archiveFolder_ = std::move(folder);
    // The last setter wins: a raw archive set earlier would hide the folder.
    archiveBody_.clear();
}
void Service::setArchiveFolderFor(const std::string& sha, std::string folder) {
    std::lock_guard<std::mutex> lk(mu_);
    archiveFolderFor_[sha] = std::move(folder);
    archiveBody_.clear();
}
// While not empty, this is served for every sha, even one with its own folder, until a folder
// setter clears it.
void Service::setArchiveBody(std::string zip) {
    std::lock_guard<std::mutex> lk(mu_);
    archiveBody_ = std::move(zip);
}
// Stays in force until replaced. A request copies it at its start, so a change does not affect
// answers already under way.
void Service::setBehaviour(Endpoint e, Behaviour b) {
    std::lock_guard<std::mutex> lk(mu_);
    behaviour_[e] = b;
}
// Counts requests as they arrive, so those answered with a fault and both halves of a followed
// redirect are included.
int Service::requests(Endpoint e) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = seen_.find(e);
    return it == seen_.end() ? 0 : it->second.count;
}
std::string Service::lastTarget(Endpoint e) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = seen_.find(e);
    return it == seen_.end() ? "" : it->second.target;
}
// The map compares names exactly, unlike HTTP itself, so name must have the capitals the client
// sent.
std::string Service::lastHeader(Endpoint e, const std::string& name) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = seen_.find(e);
    if (it == seen_.end())
        return "";
    auto h = it->second.headers.find(name);
    return h == it->second.headers.end() ? "" : h->second;
}

// Called with mu_ held.
std::string Service::body(Endpoint e, const std::string& sha) {
    if (e == Endpoint::Commits) {
        if (!commitsBody_.empty())
            return commitsBody_;
        std::string b = "[";
        // Writes the fields of a GitLab commit. short_id is the first 8 characters of the id, and
        // no commits at all gives "[]".
        for (size_t i = 0; i < commits_.size(); ++i) {
            const Commit& c = commits_[i];
            b += (i ? "," : "");
            b += "{\"id\":" + jsonString(c.id) + ",\"short_id\":" + jsonString(c.id.substr(0, 8)) +
                 ",\"title\":" + jsonString(c.title) + ",\"message\":" + jsonString(c.title + "\n") +
                 ",\"author_name\":\"Velmo\",\"committed_date\":" + jsonString(c.date) +
                 ",\"parent_ids\":[],\"web_url\":\"https://example.invalid/c\"}";
        }
        return b + "]";
    }
    // A folder registered for this exact sha wins over the common one; a request without a sha
    // comes here with an empty string.
    auto own = archiveFolderFor_.find(sha);
    const std::string& folder = own == archiveFolderFor_.end() ? archiveFolder_ : own->second;
    // With neither a raw archive nor a folder, this returns an empty body.
    if (!archiveBody_.empty() || folder.empty())
        return archiveBody_;
    // The sha may be a branch name: "feature/x" becomes "feature-x", so the slash adds no folder
    // level. The cast is needed because isalnum is undefined for negative char values.
    std::string safe = sha;
    for (char& c : safe)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '-';
    // Built anew for each request, so edits in the folder show up in the next download. mu_ is
    // held meanwhile, and other requests wait.
    return testzip::fromFolder(folder, "velmo-ui-" + safe + "-" + safe + "-VelmoUI");
}

// Called with mu_ held.
std::string Service::largeArchive(size_t extra) {
    // The entry's full path is spelled out because fromFolder() adds extra entries without
    // prefixing their names.
    testzip::Entry padding;
    padding.name = "velmo-ui-large/VelmoUI/Media/padding.bin";
    padding.data.assign(extra, '\x5a');
    padding.method = 0;  // stored: the archive is as large as its content
    return testzip::fromFolder(archiveFolder_, "velmo-ui-large", {std::move(padding)});
}

void Service::route() {
    // Makes one closure per endpoint, so both routes count, fail and answer by the same rules.
    auto handler = [this](Endpoint e) {
        return [this, e](const httplib::Request& req, httplib::Response& res) {
            // Held until the handler returns, except during waits on wake_. The mutex is not
            // recursive, so nothing here may call a public method that locks it. Content providers
            // run after the return and take the lock themselves.
            std::unique_lock<std::mutex> lk(mu_);
            Seen& s = seen_[e];
            ++s.count;
            s.target = req.target;
            s.headers.clear();
            for (const auto& [k, v] : req.headers)
                s.headers.emplace(k, v);
            // A copy, so clearing the fault below affects this request only. An endpoint never
            // configured gets the defaults.
            Behaviour b = behaviour_[e];
            // The marker added by the Redirect case below shows that the client has followed it,
            // so this time it gets the normal answer.
            if (req.has_param("redirected") && b.fault == Fault::Redirect)
                b.fault = Fault::None;
            // Returns false if the service stopped during the delay. The wait releases mu_, so
            // other requests and setters go on.
            auto sleepFor = [&](int ms) {
                return !wake_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stopping_; });
            };
            switch (b.fault) {
            case Fault::Hang:
                wake_.wait(lk, [this] { return stopping_; });
                res.status = 503;
                return;
            case Fault::SlowHead:
                if (!sleepFor(b.delayMs))
                    return;
                break;
            case Fault::Status:
                res.status = b.status;
                if (!b.retryAfter.empty())
                    res.set_header("Retry-After", b.retryAfter);
                // A 204 must not carry a body.
                if (b.status != 204)
                    res.set_content("{\"message\":\"" + std::to_string(b.status) + "\"}", "application/json");
                return;
            case Fault::StalledStatus:
                res.status = b.status;
                // The head promises 100 bytes and goes out before the provider is called; the
                // provider then sends none. Returning false on stop ends the connection.
                res.set_content_provider(100, "application/json", [this](size_t, size_t, httplib::DataSink&) {
                    std::unique_lock<std::mutex> l(mu_);
                    wake_.wait(l, [this] { return stopping_; });
                    return false;
                });
                return;
            case Fault::RedirectHttp:
                // Same address and port with the scheme changed, though this port speaks TLS only.
                res.set_redirect("http://" + host() + req.target);
                return;
            case Fault::RedirectLoop:
                res.set_redirect(req.target);
                return;
            case Fault::Redirect:
                // "/x?a=1" becomes "/x?a=1&redirected=1", and "/x" becomes "/x?redirected=1".
                res.set_redirect(req.target + (req.target.find('?') == std::string::npos ? "?" : "&") + "redirected=1");
                return;
            default:
                break;
            }
            std::string sha = req.get_param_value("sha");
            // Huge and Large replace the body on either endpoint, while the content type below
            // still follows the endpoint.
            std::string data = b.fault == Fault::Huge    ? std::string(hugeSize, 'x')
                               : b.fault == Fault::Large ? largeArchive(b.largeBytes)
                                                         : body(e, sha);
            if (b.fault == Fault::BadEncoding) {
                res.set_header("Content-Encoding", "gzip");
                res.set_content(data, "application/octet-stream");  // no gzip stream
                return;
            }
            const char* type = e == Endpoint::Commits ? "application/json" : "application/zip";
            if (b.gzip) {
                // 31 is zlib's 15-bit window plus 16 for a gzip wrapper. The faults below then cut
                // or slow the compressed bytes.
                data = testzip::deflate(data, 31);
                res.set_header("Content-Encoding", "gzip");
                type = "application/octet-stream";  // keeps the server from compressing it again
            }
            if (b.fault == Fault::Stall || b.fault == Fault::Reset) {
                // The provider outlives this handler's locals, so it shares ownership of the data.
                auto shared = std::make_shared<std::string>(std::move(data));
                res.set_content_provider(shared->size(), type,
                    [this, shared, reset = b.fault == Fault::Reset, peer = req.remote_port](
                        size_t offset, size_t, httplib::DataSink& sink) {
                        // For 1000 bytes, the first call sends 500 and the next, at offset 500,
                        // stalls or resets.
                        if (offset < shared->size() / 2) {
                            sink.write(shared->data() + offset, shared->size() / 2 - offset);
                            return true;
                        }
                        if (reset)
                            resetConnection(port_, peer);
                        std::unique_lock<std::mutex> l(mu_);
                        // After a reset the condition is already true, so only Stall waits here.
                        wake_.wait(l, [this, reset] { return reset || stopping_; });
                        return false;
                    });
            } else if (b.fault == Fault::Cut) {
                auto shared = std::make_shared<std::string>(std::move(data));
                // For 1000 bytes the head promises 101,000, and 500 are sent.
                res.set_content_provider(shared->size() + 100000, type,
                    [shared](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset >= shared->size() / 2)
                            return false;  // drops the connection mid-body
                        sink.write(shared->data() + offset, shared->size() / 2 - offset);
                        return true;
                    });
            } else if (b.fault == Fault::SlowBody) {
                auto shared = std::make_shared<std::string>(std::move(data));
                // Shared because std::function may copy the provider, and all copies must advance
                // one count. A piece size of 0 is raised to 1, or the body would never progress.
                auto sent = std::make_shared<size_t>(0);
                auto piece = [this, shared, sent, delay = b.delayMs, size = std::max<size_t>(1, b.pieceBytes)](
                                 size_t, httplib::DataSink& sink) {
                    if (*sent == shared->size()) {
                        sink.done();  // only reached without a length
                        return true;
                    }
                    // 40 bytes in pieces of 16 go out as 16, 16 and 8, with the delay after each.
                    // A stop during the delay aborts the transfer.
                    size_t n = std::min(size, shared->size() - *sent);
                    sink.write(shared->data() + *sent, n);
                    *sent += n;
                    std::unique_lock<std::mutex> l(mu_);
                    return !wake_.wait_for(l, std::chrono::milliseconds(delay), [this] { return stopping_; });
                };
                if (b.noLength)
                    res.set_chunked_content_provider(type, piece);
                else
                    res.set_content_provider(shared->size(), type,
                                             [piece](size_t offset, size_t, httplib::DataSink& sink) mutable {
                                                 return piece(offset, sink);
                                             });
            } else {
                res.set_content(std::move(data), type);
            }
        };
    };
    route_control();
    server_->Get("/api/v4/projects/velmo/velmo-ui/repository/commits", handler(Endpoint::Commits));
    server_->Get("/api/v4/projects/velmo/velmo-ui/repository/archive.zip", handler(Endpoint::Archive));
}

namespace {
// Each Fault has a name here; a new one needs an entry to be reachable by a control request. A
// missing fault parameter arrives as an empty string and throws too, so clearing a fault takes
// "none".
Fault faultNamed(const std::string& n) {
    static const std::map<std::string, Fault> names{
        {"none", Fault::None}, {"status", Fault::Status}, {"slow-head", Fault::SlowHead},
        {"slow-body", Fault::SlowBody}, {"cut", Fault::Cut}, {"huge", Fault::Huge},
        {"redirect-loop", Fault::RedirectLoop}, {"redirect", Fault::Redirect}, {"hang", Fault::Hang},
        {"stalled-status", Fault::StalledStatus}, {"stall", Fault::Stall}, {"reset", Fault::Reset},
        {"bad-encoding", Fault::BadEncoding}, {"large", Fault::Large},
        {"redirect-http", Fault::RedirectHttp}};
    auto it = names.find(n);
    if (it == names.end())
        throw std::invalid_argument("unknown fault " + n);
    return it->second;
}
} // namespace

// Control requests, for a service run as its own process:
//   /_control/behaviour?endpoint=commits|archive|all&fault=NAME&status=N&gzip=1&delay_ms=N&piece=N&no_length=1
//                       &retry_after=VALUE&large_bytes=N
//   /_control/push?title=T&date=D      a new newest commit; answers its id
//   /_control/archive-folder?path=DIR
//   /_control/stats                    "commits=N archive=M"
void Service::route_control() {
    server_->Get("/_control/behaviour", [this](const httplib::Request& req, httplib::Response& res) {
        // Starts from the defaults, so a parameter left out is reset and does not keep its value
        // from an earlier request.
        Behaviour b;
        try {
            b.fault = faultNamed(req.get_param_value("fault"));
        } catch (const std::exception& e) {
            res.status = 400;
            res.set_content(e.what(), "text/plain");
            return;
        }
        if (req.has_param("status")) b.status = std::stoi(req.get_param_value("status"));
        if (req.has_param("delay_ms")) b.delayMs = std::stoi(req.get_param_value("delay_ms"));
        if (req.has_param("piece")) b.pieceBytes = std::stoul(req.get_param_value("piece"));
        if (req.has_param("large_bytes")) b.largeBytes = std::stoul(req.get_param_value("large_bytes"));
        b.retryAfter = req.get_param_value("retry_after");
        b.noLength = req.get_param_value("no_length") == "1";
        b.gzip = req.get_param_value("gzip") == "1";
        std::string ep = req.get_param_value("endpoint");
        if (ep == "commits" || ep == "all") setBehaviour(Endpoint::Commits, b);
        if (ep == "archive" || ep == "all") setBehaviour(Endpoint::Archive, b);
        res.set_content("ok", "text/plain");
    });
    server_->Get("/_control/push", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(pushCommit(req.get_param_value("title"), req.get_param_value("date")), "text/plain");
    });
    server_->Get("/_control/archive-folder", [this](const httplib::Request& req, httplib::Response& res) {
        setArchiveFolder(req.get_param_value("path"));
        res.set_content("ok", "text/plain");
    });
    // Control requests do not appear in these counts, since only the two API routes write to
    // seen_.
    server_->Get("/_control/stats", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content("commits=" + std::to_string(requests(Endpoint::Commits)) +
                        " archive=" + std::to_string(requests(Endpoint::Archive)), "text/plain");
    });
}

} // namespace velmo::testservice
