// Child processes for window tests: started without a shell, always reaped.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velmo::testing {

class Process {
public:
    // env entries replace or add to the test's own environment; an empty value unsets.
    Process(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
            const std::string& stdoutFile = "", const std::string& stderrFile = "", int passFd = -1);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status, or nothing when it did not end in time.
    std::optional<int> waitExit(std::chrono::milliseconds limit);
    bool running();
    void signal(int sig);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The bytes of the regular files process pid holds open in or below folder (an unnamed
// one in it included): how far a download it streams to a file there has come.
unsigned long long bytesHeldIn(pid_t pid, const std::string& folder);

// Runs a command to its end and returns its standard output (empty on failure).
std::string capture(std::vector<std::string> argv, std::map<std::string, std::string> env = {});

// An Xvfb server on a free display number, e.g. ":12". It keeps its root
// window's properties (the resource database) when its last client leaves.
class Xvfb {
public:
    // screen: the root window's size and depth, as Xvfb's -screen takes it.
    explicit Xvfb(const std::string& screen = "2400x1800x24");
    const std::string& display() const { return display_; }
    pid_t pid() const { return proc_->pid(); }
    // Ends the server as a crash would: at once, under its clients.
    void kill() { proc_->signal(9); }

private:
    std::string display_;
    std::optional<Process> proc_;
};

// Weston nested in an X display, with its own runtime folder.
class Weston {
public:
    Weston(const std::string& xDisplay, const std::string& runtimeDir, int scale = 1);
    const std::string& socket() const { return socket_; }
    void kill() { proc_->signal(9); }

private:
    std::string socket_;
    std::optional<Process> proc_;
};

} // namespace velmo::testing
