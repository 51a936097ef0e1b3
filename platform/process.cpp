// Child programs: the DOS program search and a shell-free start that waits for the exit code.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "platform/stop_signal.h"

namespace process {

namespace {

const char* const EXTENSIONS[] = {".COM", ".EXE", ".BAT"};
constexpr double TERM_GRACE_S = 2.0;  // between SIGTERM and SIGKILL for an abandoned child

bool is_executable_file(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

bool has_directory(std::string_view name) {
    return name.find_first_of("\\/") != std::string_view::npos || (name.size() >= 2 && name[1] == ':');
}

std::string_view bare_name(std::string_view name) {
    std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool has_extension(std::string_view name) { return bare_name(name).find('.') != std::string_view::npos; }

// The PATH directories in order; an empty entry is the current directory, as the shell has it.
std::vector<std::string> path_dirs() {
    std::vector<std::string> dirs;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return dirs;
    std::string_view rest = path;
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        dirs.emplace_back(entry.empty() ? std::string(".") : std::string(entry));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

// The directories to look in: the named one alone or first, else the current one, then PATH.
std::vector<std::string> search_dirs(std::string_view name, bool path_after_named_dir) {
    std::vector<std::string> dirs;
    if (has_directory(name)) {
        std::string_view dir = name.substr(0, name.size() - bare_name(name).size());
        dirs.emplace_back(dir.empty() ? std::string("/") : std::string(dir));
        if (!path_after_named_dir) return dirs;
    } else {
        dirs.emplace_back(".");
    }
    for (std::string& d : path_dirs()) dirs.push_back(std::move(d));
    return dirs;
}

std::string lookup(const std::string& dir, std::string_view file) {
    std::string base = dos::resolve(dir);
    if (base.empty()) return {};
    if (base.back() != '/') base += '/';
    std::string hit = dos::resolve(base + std::string(file));
    return is_executable_file(hit) ? hit : std::string();
}

// The child start's own search: directory by directory, the name as written and then, when it
// has no extension, with each program extension.
std::string find_child(std::string_view word) {
    if (word.empty()) return {};
    std::string_view file = bare_name(word);
    for (const std::string& dir : search_dirs(word, false)) {
        std::string hit = lookup(dir, file);
        if (!hit.empty()) return hit;
        if (has_extension(file)) continue;
        for (const char* ext : EXTENSIONS) {
            hit = lookup(dir, std::string(file) + ext);
            if (!hit.empty()) return hit;
        }
    }
    return {};
}

long pidfd_open_compat(pid_t pid) {
#ifdef SYS_pidfd_open
    return syscall(SYS_pidfd_open, pid, 0);
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Waits up to `ms` real milliseconds for the child to end (not the door clock: this is the
// polling interval of the wait itself).
void wait_a_little(int pidfd, int ms) {
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        poll(&p, 1, ms);
        return;
    }
    timespec ts{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&ts, nullptr);
}

int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // the shell's convention
    return -1;
}

int reap(pid_t pid, int* status, int flags) {
    while (true) {
        pid_t r = waitpid(pid, status, flags);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<int>(r);
    }
}

// Puts the given descriptors on 0 and 1 and closes every other one but `keep_fd`.
bool arrange_descriptors(const ChildIo& io, int keep_fd) {
    // Lift the given descriptors clear of 0 and 1 first, so that swapped ones survive.
    int in = io.stdin_fd >= 0 ? fcntl(io.stdin_fd, F_DUPFD, 3) : -1;
    int out = io.stdout_fd >= 0 ? fcntl(io.stdout_fd, F_DUPFD, 3) : -1;
    if ((io.stdin_fd >= 0 && in < 0) || (io.stdout_fd >= 0 && out < 0)) return false;
    if (in >= 0 && dup2(in, 0) < 0) return false;
    if (out >= 0 && dup2(out, 1) < 0) return false;
    if (keep_fd > 3) syscall(SYS_close_range, 3U, static_cast<unsigned>(keep_fd - 1), 0U);
    if (syscall(SYS_close_range, static_cast<unsigned>(keep_fd + 1), ~0U, 0U) != 0) {
        for (int fd = 3; fd < 1024; ++fd)  // kernels without close_range
            if (fd != keep_fd) close(fd);
    }
    return true;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void start_child(const std::string& path, char* const* argv, const ChildIo& io,
                              int report_fd, const sigset_t& old_mask) {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        signal(sig, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    if (arrange_descriptors(io, report_fd)) execv(path.c_str(), argv);
    int err = errno;
    (void)!write(report_fd, &err, sizeof err);
    _exit(127);
}

}  // namespace

std::string find_program(std::string_view name) {
    if (name.empty()) return {};
    std::string_view file = bare_name(name);
    if (file.empty()) return {};
    const std::vector<std::string> dirs = search_dirs(name, true);
    // Each form of the name along the whole search before the next extension is tried.
    for (int i = -1; i < 3; ++i) {
        std::string candidate(file);
        if (i >= 0) candidate += EXTENSIONS[i];
        for (const std::string& dir : dirs) {
            std::string hit = lookup(dir, candidate);
            if (!hit.empty()) return hit;
        }
    }
    return {};
}

int run(const std::vector<std::string>& argv, const ChildIo& io, const std::function<bool()>& abandon) {
    if (argv.empty()) return -1;
    std::string path = is_executable_file(dos::resolve(argv[0])) && has_directory(argv[0])
                           ? dos::resolve(argv[0])
                           : find_child(argv[0]);
    if (path.empty()) return -1;

    // The child sees its own file name, as a shell would give it.
    std::vector<std::string> words = argv;
    words[0] = path;
    std::vector<char*> cargv;
    for (std::string& w : words) cargv.push_back(w.data());
    cargv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    if (report[1] < 3) {
        // Kept clear of the descriptors the child's 0 and 1 are put on.
        int high = fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        close(report[1]);
        if (high < 0) {
            close(report[0]);
            return -1;
        }
        report[1] = high;
    }

    console::suspend();
    sigset_t all, old_mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_mask);
    pid_t pid = fork();
    if (pid == 0) start_child(path, cargv.data(), io, report[1], old_mask);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        console::resume();
        return -1;
    }

    // The report pipe closes at exec; an errno on it means the program never started.
    int err = 0;
    ssize_t got;
    do got = read(report[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    int rc;
    if (got > 0) {
        reap(pid, &status, 0);
        rc = -1;
    } else if (!abandon) {
        rc = reap(pid, &status, 0) == pid ? exit_code(status) : -1;
    } else {
        int pidfd = static_cast<int>(pidfd_open_compat(pid));
        rc = -1;
        while (true) {
            if (reap(pid, &status, WNOHANG) == pid) {
                rc = exit_code(status);
                break;
            }
            // A stop signal ends the child at once, without the lost carrier's grace time.
            if (stop_signal::pending() != 0 || abandon()) {
                kill(pid, SIGTERM);
                // A little door time to end cleanly, then no more asking.
                double deadline = door_clock::now_s() + TERM_GRACE_S;
                int r;
                while ((r = reap(pid, &status, WNOHANG)) == 0 && door_clock::now_s() < deadline)
                    wait_a_little(pidfd, 20);
                if (r == 0) {
                    kill(pid, SIGKILL);
                    reap(pid, &status, 0);
                }
                rc = -1;
                break;
            }
            wait_a_little(pidfd, 100);
        }
        if (pidfd >= 0) close(pidfd);
    }
    console::resume();
    return rc;
}

}  // namespace process
