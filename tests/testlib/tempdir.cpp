/*
 * Gives tests throwaway folders, small file helpers and a way to run a function under tighter
 * limits. Those limits can't be undone in the same process, so they are set in a forked child,
 * which sends its result back through a pipe while the parent waits.
 */
#include "tempdir.h"

#include "fsops.h"
#include "paths.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo::testing {

TempDir::TempDir() {
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in place, so it needs the
    // string's own buffer.
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/velmo-test-XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

// The mode is restored first, in case a test took away the owner's access. A failed removal is
// ignored, since a destructor should not throw.
TempDir::~TempDir() {
    ::chmod(path_.c_str(), 0700);
    (void)fs::removeAll(path_);
}

void makeDir(const std::string& dir) {
    if (Error e = fs::mkdirAll(dir, 0755))
        throw std::runtime_error(e.text());
}

void writeFile(const std::string& file, std::string_view content) {
    makeDir(path::dir(file));
    if (Error e = fs::writeFile(file, content, 0644))
        throw std::runtime_error(e.text());
}

// A failure comes back as text, so the comparison in a test shows the reason.
std::string readFile(const std::string& file) {
    Result<std::string> r = fs::readFile(file, SIZE_MAX);
    return r ? r.value() : "READ FAILED: " + r.error().text();
}

unsigned modeOf(const std::string& p) {
    struct stat st;
    // lstat gives a link's own mode. 0xFFFF can't be a real answer, as the mask allows 07777 at
    // most.
    if (::lstat(p.c_str(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 07777;
}

namespace {
// Runs fn in a forked child after setUp; what fn returns comes back through a pipe.
std::string inChild(bool (*setUp)(), std::string (*fn)(const std::string&), const std::string& arg,
                    const std::string& setUpFailure) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "CHILD FAILED: pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // _exit skips the exit handlers and buffered output copied from the parent.
        if (!setUp())
            ::_exit(3);
        std::string out = fn(arg);
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Ends at end of file, which comes only because the parent closed its own write end. Reading
    // before waitpid keeps a child with more output than the pipe holds from blocking forever.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The raw status tells failures apart: a failed setUp, exit code 3, shows as 768 on Linux.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "CHILD FAILED: " + setUpFailure + " (status " + std::to_string(status) + ")";
    return out;
}
} // namespace

std::string runAsNobody(std::string (*fn)(const std::string&), const std::string& arg) {
    // The group goes first, because after setuid the process may no longer change it.
    auto drop = [] { return ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::geteuid() != 0; };
    return inChild(drop, fn, arg, "could not drop privileges to nobody");
}

std::string runWithFewDescriptors(std::string (*fn)(const std::string&), const std::string& arg) {
    auto limit = [] {
        // Lowers the soft and the hard limit together.
        rlimit lim{fewDescriptors, fewDescriptors};
        return ::setrlimit(RLIMIT_NOFILE, &lim) == 0;
    };
    return inChild(limit, fn, arg, "could not lower the descriptor limit");
}

} // namespace velmo::testing
