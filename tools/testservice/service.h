// A stand-in for the two GitLab REST API v4 endpoints the installer uses
// (commit list, repository archive), over HTTPS on 127.0.0.1 with a CA and a
// server certificate made when it starts. It can be told to misbehave.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib { class SSLServer; }

namespace velmo::testservice {

enum class Endpoint { Commits, Archive };

enum class Fault {
    None,
    Status,        // answer with Behaviour::status and a short body
    SlowHead,      // wait delayMs before answering
    SlowBody,      // send the head, then the body in pieces, delayMs apart
    Cut,           // promise a longer body, send half, close the connection
    Huge,          // a 200 body of bodyLimit + 4096 bytes
    RedirectLoop,  // 302 to itself, for ever
    Redirect,      // one 302 to the same resource, then the normal answer
    Hang,          // never answer (until the service stops)
    StalledStatus, // answer with Behaviour::status, then never send the promised body
    Stall,         // send half the body, then nothing more (until the service stops)
    Reset,         // send half the body, then reset the connection (TCP RST)
    BadEncoding,   // a body that claims gzip encoding but is no gzip stream
    Large,         // the archive with a stored entry of Behaviour::largeBytes more
    RedirectHttp,  // one 302 to the same resource over plain http
};

struct Behaviour {
    Fault fault = Fault::None;
    int status = 0;
    bool gzip = false;  // send the body gzip-encoded
    int delayMs = 0;
    size_t pieceBytes = 16;  // SlowBody: bytes per piece
    bool noLength = false;   // SlowBody: chunked, with no Content-Length
    std::string retryAfter = {};  // Status: a Retry-After header with this value
    size_t largeBytes = 70'000'000;  // Large: the stored entry's size
};

struct Commit {
    std::string id, title, date;
};

class Service {
public:
    // Makes the certificates and writes the CA's PEM to caFile.
    explicit Service(const std::string& caFile);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts listening on 127.0.0.1 (port 0: a free one) and returns the port.
    int start(int port = 0);
    void stop();
    std::string host() const;  // "127.0.0.1:<port>"

    void setCommits(std::vector<Commit> commits);
    // The commit list body served as it stands, instead of the commits.
    void setCommitsBody(std::string body);
    // A new newest commit; returns its id.
    std::string pushCommit(const std::string& title, const std::string& date);
    std::vector<Commit> commits() const;
    // The archive served for every sha: built from folder, or given raw.
    void setArchiveFolder(std::string folder);
    // The archive for one sha, built from its own folder; other shas get the one above.
    void setArchiveFolderFor(const std::string& sha, std::string folder);
    void setArchiveBody(std::string zip);

    void setBehaviour(Endpoint e, Behaviour b);
    int requests(Endpoint e) const;
    std::string lastTarget(Endpoint e) const;   // the raw request target
    std::string lastHeader(Endpoint e, const std::string& name) const;

    // Default data: n commits, newest first, with made-up ids and dates.
    static std::vector<Commit> sampleCommits(int n);

private:
    struct Seen {
        int count = 0;
        std::string target;
        std::multimap<std::string, std::string> headers;
    };
    void route();
    void route_control();
    std::string body(Endpoint e, const std::string& sha);
    std::string largeArchive(size_t extra);

    mutable std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<Commit> commits_;
    std::string commitsBody_;
    std::string archiveFolder_, archiveBody_;
    std::map<std::string, std::string> archiveFolderFor_;  // sha → folder
    std::map<Endpoint, Behaviour> behaviour_;
    std::map<Endpoint, Seen> seen_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    struct Keys;
    std::unique_ptr<Keys> keys_;
};

} // namespace velmo::testservice
