/*
 * Accepts loopback connections on one thread and gives each its own thread, which reads the
 * CONNECT head and then acts out the mode set at that moment. Waits for input also poll the read
 * end of the wake_ pipe, so the one byte written by stop() ends them all. mode_ and connects_ are
 * atomic because callers and connection threads use them at once, while mu_ guards the list of
 * threads.
 */
#include "proxy.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace velmo::testservice {

namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of a SIGPIPE; after an error the rest is dropped.
void sendAll(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        s.remove_prefix(static_cast<size_t>(n));
    }
}

int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

ConnectProxy::~ConnectProxy() { stop(); }

void ConnectProxy::start() {
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is still 0, so the kernel picks a free one and getsockname reports
    // which.
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

void ConnectProxy::stop() {
    // The write end is -1 before start() and after a finished stop, so the destructor may call
    // this again.
    if (wake_[1] < 0)
        return;
    (void)!::write(wake_[1], "x", 1);  // stays readable: every waiting thread sees it
    // The acceptor ends first, because only it adds to connections_; the swap below then takes
    // every thread.
    if (acceptor_.joinable())
        acceptor_.join();
    std::vector<std::thread> conns;
    {
        std::lock_guard<std::mutex> lk(mu_);
        conns.swap(connections_);
    }
    for (std::thread& t : conns)
        t.join();
    for (int* fd : {&listen_, &wake_[0], &wake_[1]}) {
        ::close(*fd);
        *fd = -1;
    }
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

bool ConnectProxy::waitReadable(int fd) const {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (::poll(p, 2, -1) < 0) {
    }
    // Only the wake pipe decides the result, so a stop wins even when fd is readable too.
    return !(p[1].revents & POLLIN);
}

void ConnectProxy::acceptLoop() {
    while (waitReadable(listen_)) {
        int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lk(mu_);
        connections_.emplace_back([this, client] {
            handle(client);
            ::close(client);
        });
    }
}

void ConnectProxy::handle(int client) {
    std::string head;
    char buf[16384];
    // The head may arrive in several pieces, so reading goes on until its blank line.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (!waitReadable(client))
            return;
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        head.append(buf, static_cast<size_t>(n));
    }
    // "CONNECT 127.0.0.1:<port> HTTP/1.1": only the loopback service is reached.
    const std::string prefix = "CONNECT 127.0.0.1:";
    if (head.rfind(prefix, 0) != 0) {
        sendAll(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    // Counted before the mode is looked at, so refused and unanswered CONNECTs count too, but a
    // 405 does not.
    ++connects_;
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    switch (mode_.load()) {
    case ProxyMode::Refuse:
        sendAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\n"
                        "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
        return;
    case ProxyMode::Silent:
        // Discards input and keeps the connection open until the client closes it or the proxy
        // stops.
        while (waitReadable(client) && ::recv(client, buf, sizeof buf, 0) > 0) {
        }
        return;
    case ProxyMode::SilentTunnel:
        sendAll(client, established);
        while (waitReadable(client) && ::recv(client, buf, sizeof buf, 0) > 0) {
        }
        return;
    case ProxyMode::NotTls:
        sendAll(client, established + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
        return;
    case ProxyMode::Tunnel:
        break;
    }
    int service = connectLoopback(std::atoi(head.c_str() + prefix.size()));
    if (service < 0) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    sendAll(client, established);
    for (;;) {
        pollfd p[3] = {{client, POLLIN, 0}, {service, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 3, -1) < 0)
            continue;
        if (p[2].revents & POLLIN)
            break;
        // Serves one direction per turn, the client first. Hang-ups and errors count as input, so
        // that recv reports the end.
        int from = (p[0].revents & (POLLIN | POLLHUP | POLLERR)) ? client : service;
        int to = from == client ? service : client;
        ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        sendAll(to, std::string_view(buf, static_cast<size_t>(n)));
    }
    ::close(service);
}

} // namespace velmo::testservice
