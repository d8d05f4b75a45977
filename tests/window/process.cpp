/*
 * Starts helper programs by fork and exec, polls for their end and kills them when the owning
 * object goes. Process is the base: the first status it collects from waitpid is kept and answers
 * later queries. capture runs a command through it with output sent to a temporary file, while
 * Xvfb and Weston each hold one and wait in their constructors until the server announces itself,
 * or throw.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmo::testing {

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> env, const std::string& out,
                 const std::string& err, int passFd) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        size_t eq = kv.find('=');
        if (eq != std::string::npos)
            all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& [k, v] : env) {
        if (v.empty())
            all.erase(k);
        else
            all[k] = v;
    }
    std::vector<std::string> envStrings;
    for (auto& [k, v] : all)
        envStrings.push_back(k + "=" + v);
    // These pointers lead into argv and envStrings, so neither may change before exec. They are
    // built ahead of the fork because the child of a threaded program must not allocate memory.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : envStrings) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::setpgid(0, 0);
        auto redirect = [](const std::string& file, int fd) {
            if (file.empty())
                return;
            int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (f >= 0) {
                ::dup2(f, fd);
                ::close(f);
            }
        };
        redirect(out, STDOUT_FILENO);
        redirect(err, STDERR_FILENO);
        if (passFd >= 0)
            ::fcntl(passFd, F_SETFD, 0);
        ::execvpe(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
}

Process::~Process() {
    // The child leads its own process group, so the negative pid also reaches what it started. The
    // second kill covers a child that has not yet run setpgid.
    if (running()) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        waitExit(std::chrono::seconds(10));
    }
}

bool Process::running() {
    if (status_)
        return false;
    int st = 0;
    // The result is 0 while the child lives. Its pid means it ended and is now reaped, so the
    // status cannot be fetched twice.
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = st;
        return false;
    }
    return r == 0;
}

std::optional<int> Process::waitExit(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!status_)
        return std::nullopt;
    // Exit code 3 gives 3, death by SIGKILL (9) gives 137, and a failed exec gives 127.
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

void Process::signal(int sig) {
    if (running())
        ::kill(pid_, sig);
}

std::string capture(std::vector<std::string> argv, std::map<std::string, std::string> env) {
    char tmpl[] = "/tmp/velmo-capture-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd < 0)
        return "";
    ::close(fd);
    std::string out;
    {
        // The inner scope ends the process before the file is read: the destructor kills a command
        // still running after 20 seconds, and its output so far is returned.
        Process p(std::move(argv), std::move(env), tmpl);
        p.waitExit(std::chrono::seconds(20));
    }
    FILE* f = std::fopen(tmpl, "r");
    if (f) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    ::unlink(tmpl);
    return out;
}

Xvfb::Xvfb(const std::string& screen) {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe");
    proc_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                           "-nolisten", "tcp", "-noreset"},
                  std::map<std::string, std::string>{}, "", "/dev/null", fds[1]);
    ::close(fds[1]);
    // Xvfb picks a free number and writes it with a newline: "12\n" becomes ":12". As the parent's
    // write end is closed, a server that dies early ends the read with num empty.
    std::string num;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        num += c;
    ::close(fds[0]);
    if (num.empty())
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    display_ = ":" + num;
}

unsigned long long bytesHeldIn(pid_t pid, const std::string& folder) {
    std::error_code ec;
    unsigned long long bytes = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        struct stat st;
        // The link of a deleted file still begins with its folder, and stat through the fd entry
        // reaches the file itself. The added slash keeps /a/bc out of /a/b.
        const std::string to = std::filesystem::read_symlink(fd.path(), ec).string();
        if (to.starts_with(folder + "/") && ::stat(fd.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += static_cast<unsigned long long>(st.st_size);
    }
    return bytes;
}

Weston::Weston(const std::string& xDisplay, const std::string& runtimeDir, int scale) {
    socket_ = "velmo-wayland-" + std::to_string(::getpid());
    ::mkdir(runtimeDir.c_str(), 0700);
    ::chmod(runtimeDir.c_str(), 0700);
    proc_.emplace(std::vector<std::string>{"weston", "--backend=x11-backend.so", "--socket=" + socket_, "--width=700",
                                           "--height=760", "--scale=" + std::to_string(scale), "--idle-time=0",
                                           "--no-config"},
                  std::map<std::string, std::string>{{"DISPLAY", xDisplay}, {"XDG_RUNTIME_DIR", runtimeDir},
                                                     {"WAYLAND_DISPLAY", ""}},
                  "", runtimeDir + "/weston.log");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat st;
    // The socket file appearing means Weston is up. A throw here still destroys proc_, which kills
    // a server that is running but late.
    while (::stat((runtimeDir + "/" + socket_).c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > end || !proc_->running())
            throw std::runtime_error("weston did not start; see " + runtimeDir + "/weston.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace velmo::testing
