#include "folder_dialog.h"

#include "fsops.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmo {

namespace {

// A started child process, always waited for.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    // pid_ turns -1 once waited for, so an explicit wait isn't repeated here; a second one could
    // block or fail on a process already reaped.
    ~Child() {
        if (pid_ > 0)
            wait();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    int wait() {
        int status = 0;
        // A signal can interrupt the wait, which then has to start again.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

// The regular-file test matters because X_OK also succeeds on a folder that can be searched.
bool isExecutable(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::string readAll(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input and a read error both end the loop, returning what has arrived so far.
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

// The system's own search path, which execvp uses when PATH is unset; never
// the current folder.
std::string defaultPath() {
    size_t n = ::confstr(_CS_PATH, nullptr, 0);
    std::string out(n, '\0');
    if (n == 0 || ::confstr(_CS_PATH, out.data(), n) == 0)
        return "/bin:/usr/bin";
    // confstr counts the terminating null in n, and the string must not keep it.
    out.resize(n - 1);
    return out;
}

Error failure(const std::string& why) { return Error("folder dialog: " + why); }

} // namespace

std::string dialogProgram() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : defaultPath();
    // The name is the outer loop, so a qarma in the last folder still wins over a zenity in the
    // first.
    for (const char* name : {"qarma", "zenity", "matedialog"}) {
        size_t i = 0;
        // The "<=" lets a trailing empty entry count: for "/bin:" the second pass starts at 5, the
        // size, and yields an empty dir.
        while (i <= dirs.size()) {
            size_t j = dirs.find(':', i);
            if (j == std::string::npos)
                j = dirs.size();
            std::string dir = dirs.substr(i, j - i);
            // An empty PATH entry means the current folder.
            std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
            if (isExecutable(candidate))
                return candidate;
            i = j + 1;
        }
    }
    return "zenity";
}

namespace {

// Runs the dialog program with these options and waits for it: what it printed, or why not.
Result<std::string> runDialog(const std::vector<std::string>& options) {
    std::string program = dialogProgram();
    std::vector<std::string> args{program};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return failure("pipe: " + reasonText(errno));
    fs::Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    // GTK warns on standard error at every pick; the outcome is in the status and standard output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp: the program name alone is looked up on PATH; no shell is involved.
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return failure("can't start " + program + ": " + reasonText(rc));
    Child child(pid);
    writeEnd = fs::Fd();  // so the read below ends when the child does
    std::string out = readAll(readEnd.get());
    int status = child.wait();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1)
        return Error("dialog cancelled", ErrorKind::Cancelled);
    if (WIFSIGNALED(status))
        return failure(program + " was killed by signal " + std::to_string(WTERMSIG(status)));
    return failure(program + " exited with status " + std::to_string(WEXITSTATUS(status)));
}

} // namespace

Result<std::string> pickFolder(const std::string& title, const std::string& start) {
    std::vector<std::string> options{"--file-selection", "--title", title, "--directory"};
    if (!start.empty())
        options.insert(options.end(), {"--filename", start});
    return runDialog(options);
}

Result<std::string> pickFile(const std::string& title, const std::string& start, const std::string& filterName,
                             const std::string& pattern) {
    // zenity's filter: a name, then " | " and the patterns it lets through.
    std::vector<std::string> options{"--file-selection", "--title", title, "--file-filter",
                                     filterName + " | " + pattern};
    if (!start.empty())
        options.insert(options.end(), {"--filename", start});
    return runDialog(options);
}

} // namespace velmo
