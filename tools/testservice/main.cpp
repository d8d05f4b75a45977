// velmo-test-service: the loopback stand-in for the add-on's GitLab project.
//
//   velmo-test-service --ca-out FILE [--port N] [--fixture DIR] [--commits N]
//
// Prints "listening 127.0.0.1:PORT" once ready and serves until SIGTERM/SIGINT.
#include "service.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string ca, fixture;
    int port = 0, commits = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--ca-out") ca = argv[i + 1];
        else if (a == "--port") port = std::stoi(argv[i + 1]);
        else if (a == "--fixture") fixture = argv[i + 1];
        else if (a == "--commits") commits = std::stoi(argv[i + 1]);
        else { std::fprintf(stderr, "unknown option %s\n", argv[i]); return 2; }
    }
    if (ca.empty()) {
        std::fprintf(stderr, "usage: velmo-test-service --ca-out FILE [--port N] [--fixture DIR] [--commits N]\n");
        return 2;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server's threads inherit the mask

    velmo::testservice::Service svc(ca);
    svc.setCommits(velmo::testservice::Service::sampleCommits(commits));
    if (!fixture.empty())
        svc.setArchiveFolder(fixture);
    int bound = svc.start(port);
    std::printf("listening 127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    svc.stop();
    return 0;
}
