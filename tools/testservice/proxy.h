// A CONNECT proxy on 127.0.0.1 for tests: plain HTTP towards the client and,
// when told to behave, a tunnel to the loopback service. It can fail in the
// ways a real proxy does.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo::testservice {

enum class ProxyMode {
    Tunnel,        // "200 Connection established", then bytes both ways
    Refuse,        // 407 Proxy Authentication Required
    Silent,        // never answers the CONNECT
    SilentTunnel,  // accepts the CONNECT, then sends nothing
    NotTls,        // accepts the CONNECT, then answers in plain HTTP where TLS belongs
};

class ConnectProxy {
public:
    ConnectProxy() = default;
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    // Starts listening on a free port of 127.0.0.1.
    void start();
    void stop();
    std::string url() const;  // "http://127.0.0.1:<port>"
    void setMode(ProxyMode m) { mode_ = m; }
    int connects() const { return connects_; }  // CONNECT requests seen

private:
    void acceptLoop();
    void handle(int client);
    bool waitReadable(int fd) const;  // false once the proxy stops

    int listen_ = -1, port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<ProxyMode> mode_{ProxyMode::Tunnel};
    std::atomic<int> connects_{0};
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<std::thread> connections_;
};

} // namespace velmo::testservice
