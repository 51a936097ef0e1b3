// SPDX-License-Identifier: Apache-2.0
// Child programs: the DOS program search and a shell-free start that waits for the exit code.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "platform/stop_signal.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVIDEX_CLANG_ASAN 1
#endif
#endif

namespace process {

namespace {

const char* const EXTENSIONS[] = {".COM", ".EXE", ".BAT"};
constexpr double TERM_GRACE_S = 2.0;  // between SIGTERM and SIGKILL for an abandoned child

// The group of the child that runs now (0: none), and the real nanoseconds of the grace time
// at the current time scale; a signal handler reads both.
std::atomic<pid_t> running_group{0};
std::atomic<long long> grace_real_ns{2000000000LL};

long long monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Whether the child has ended, without reaping it: while it is a zombie its group id cannot be
// taken by another process, so the group may still be signalled safely.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// SIGTERM to the group, up to `grace_ns` for its leader to go, then SIGKILL to whatever is
// left of the group. Only async-signal-safe calls.
void end_group(pid_t group, long long grace_ns) {
    kill(-group, SIGTERM);
    const long long deadline = monotonic_ns() + grace_ns;
    while (!has_ended(group) && monotonic_ns() < deadline) {
        timespec ts{0, 10000000L};
        nanosleep(&ts, nullptr);
    }
    kill(-group, SIGKILL);
}

// The terminal the child reads, when the door holds it as its foreground: the child's group
// must own it, or a read stops the child (SIGTTIN). -1 otherwise.
int foreground_tty(const ChildIo& io) {
    int fd = io.stdin_fd >= 0 ? io.stdin_fd : 0;
    if (!io.own_group || !isatty(fd)) return -1;
    return tcgetpgrp(fd) == getpgrp() ? fd : -1;
}

// Gives the terminal back to the door's group; SIGTTOU is held off, as the door is not in the
// foreground while the child's group is.
void take_back_tty(int fd) {
    if (fd < 0) return;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(fd, getpgrp());
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool is_executable_file(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

bool has_directory(std::string_view name) {
    return name.find_first_of("\\/") != std::string_view::npos ||
           (name.size() >= 2 && name[1] == ':');
}

std::string_view bare_name(std::string_view name) {
    std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool has_extension(std::string_view name) {
    return bare_name(name).find('.') != std::string_view::npos;
}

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
// A relative name taken from `here` (an absolute directory; empty: the current one).
std::string from_dir(const std::string& here, std::string_view name) {
    const bool relative =
        !name.empty() && name[0] != '/' && name[0] != '\\' && !(name.size() >= 2 && name[1] == ':');
    if (here.empty() || !relative) return std::string(name);
    return here + (here.back() == '/' ? "" : "/") + std::string(name);
}

std::vector<std::string> search_dirs(std::string_view name, bool path_after_named_dir,
                                     const std::string& here) {
    std::vector<std::string> dirs;
    if (has_directory(name)) {
        std::string_view dir = name.substr(0, name.size() - bare_name(name).size());
        dirs.emplace_back(dir.empty() ? std::string("/") : from_dir(here, dir));
        if (!path_after_named_dir) return dirs;
    } else {
        dirs.emplace_back(here.empty() ? std::string(".") : here);
    }
    for (std::string& d : path_dirs()) dirs.push_back(from_dir(here, d));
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
std::string find_child(std::string_view word, const std::string& here) {
    if (word.empty()) return {};
    std::string_view file = bare_name(word);
    for (const std::string& dir : search_dirs(word, false, here)) {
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

// How the last child ended, for the log: an exit code of 141 and a SIGPIPE read alike in run()'s
// result, not in the log.
std::string last_end_text = "was not started";

int exit_code(int status) {
    if (WIFEXITED(status)) {
        last_end_text = "ended with exit code " + std::to_string(WEXITSTATUS(status));
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        const char* abbrev = sigabbrev_np(WTERMSIG(status));
        last_end_text = abbrev != nullptr ? std::string("ended by SIG") + abbrev
                                          : "ended by signal " + std::to_string(WTERMSIG(status));
        return 128 + WTERMSIG(status);  // the shell's convention
    }
    last_end_text = "ended in an unknown way";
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
                              int report_fd, const sigset_t& old_mask, int tty_fd) {
    // Every signal is still blocked here, SIGTTOU included, so taking the terminal is safe.
    if (io.own_group) setpgid(0, 0);
    if (tty_fd >= 0) tcsetpgrp(tty_fd, getpgrp());
    if (!io.dir.empty() && chdir(io.dir.c_str()) != 0) {
        int err = errno;
        (void)!write(report_fd, &err, sizeof err);
        _exit(127);
    }
    if (io.max_file_bytes > 0) {
        rlimit lim{static_cast<rlim_t>(io.max_file_bytes), static_cast<rlim_t>(io.max_file_bytes)};
        setrlimit(RLIMIT_FSIZE, &lim);
        rlimit no_core{0, 0};  // a tool stopped by the cap leaves no core file behind
        setrlimit(RLIMIT_CORE, &no_core);
    }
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

// What start_child needs, passed through clone's one argument.
struct ChildStart {
    const std::string* path;
    char* const* argv;
    const ChildIo* io;
    int report_fd;
    const sigset_t* old_mask;
    int tty_fd;
};

int child_main(void* arg) {
    const auto* c = static_cast<const ChildStart*>(arg);
    start_child(*c->path, c->argv, *c->io, c->report_fd, *c->old_mask, c->tty_fd);
}

// Starts the child as vfork does: in the door's memory, with the door's thread held until the
// child has exec'd or ended, so that no page table of a large door is copied and no page of it
// is later copied on write. The child has a stack of its own and its own copies of the signal
// handlers and descriptors (no CLONE_SIGHAND, no CLONE_FILES); start_child makes only system
// calls, allocates nothing and writes no memory the door reads. Every signal is blocked here, so
// no handler of the door runs in the child. Without room for the stack, a fork as before.
pid_t start(ChildStart& c) {
#if defined(__SANITIZE_ADDRESS__) || defined(CORVIDEX_CLANG_ASAN)
    // The address sanitizer keeps state per thread that a child sharing the memory would change:
    // its builds take the fork.
    constexpr bool SHARED_MEMORY_CHILD = false;
#else
    constexpr bool SHARED_MEMORY_CHILD = true;
#endif
    constexpr std::size_t STACK_BYTES = 256 * 1024;
    void* stack = SHARED_MEMORY_CHILD
                      ? mmap(nullptr, STACK_BYTES, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0)
                      : MAP_FAILED;
    if (stack == MAP_FAILED) {
        const pid_t pid = fork();
        if (pid == 0) child_main(&c);
        return pid;
    }
    const pid_t pid = clone(child_main, static_cast<char*>(stack) + STACK_BYTES,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &c);
    const int err = errno;
    munmap(stack, STACK_BYTES);
    errno = err;
    return pid;
}

// A path or program word as run() takes it, as the Linux path of the program; empty: not found.
std::string child_path(const std::string& word, const std::string& dir) {
    const std::string named = dos::resolve(from_dir(dir, word));
    return is_executable_file(named) && has_directory(word) ? named : find_child(word, dir);
}

// The argument vector execv takes, pointing into `words`.
std::vector<char*> exec_argv(std::vector<std::string>& words) {
    std::vector<char*> cargv;
    for (std::string& w : words) cargv.push_back(w.data());
    cargv.push_back(nullptr);
    return cargv;
}

// The pipe on which the child reports an errno when it cannot start; its write end is above 2.
bool open_report_pipe(int (&report)[2]) {
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    if (report[1] < 3) {
        // Kept clear of the descriptors the child's 0 and 1 are put on.
        int high = fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        close(report[1]);
        if (high < 0) {
            close(report[0]);
            return false;
        }
        report[1] = high;
    }
    return true;
}

// Starts the child with every signal blocked until its group is set up.
pid_t launch(const std::string& path, char* const* argv, const ChildIo& io, int report_fd,
             int tty_fd) {
    sigset_t all, old_mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_mask);
    ChildStart child{&path, argv, &io, report_fd, &old_mask, tty_fd};
    pid_t pid = start(child);
    if (pid > 0 && io.own_group) {
        // Also here, so that the group exists before anyone may signal it.
        setpgid(pid, pid);
        if (tty_fd >= 0) tcsetpgrp(tty_fd, pid);
        running_group.store(pid);
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return pid;
}

// Whether the child reported that its program never started (its errno into `err`); closes
// `report_fd`. The report pipe closes at exec.
bool failed_to_start(int report_fd, int& err) {
    ssize_t got;
    do got = read(report_fd, &err, sizeof err);
    while (got < 0 && errno == EINTR);
    close(report_fd);
    return got > 0;
}

// A waited child's result, and whether end_children ended it meanwhile.
struct ChildEnd {
    int rc = -1;
    bool ended_outside = false;
};

// Clears the running group before the leader is reaped, so that a signal handler never signals
// a group id reused; true when end_children had marked the group as ended.
bool release_group(const ChildIo& io) {
    return io.own_group && running_group.exchange(0) < 0;
}

ChildEnd reap_unstarted(pid_t pid, const ChildIo& io, int err) {
    ChildEnd end;
    end.ended_outside = release_group(io);
    int status = 0;
    reap(pid, &status, 0);
    last_end_text = std::string("could not be started: ") + std::strerror(err);
    return end;
}

ChildEnd wait_for_end(pid_t pid, const ChildIo& io) {
    ChildEnd end;
    if (io.own_group) {
        // Waited for without reaping, so that the group's leftovers can be ended first.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        kill(-pid, SIGKILL);
    }
    end.ended_outside = release_group(io);
    int status = 0;
    if (reap(pid, &status, 0) == pid) end.rc = exit_code(status);
    return end;
}

// Ends an abandoned child (its group with `own_group`), not yet reaped.
void end_abandoned(pid_t pid, bool own_group, int pidfd) {
    if (own_group) {
        end_group(pid, grace_real_ns.load());
    } else {
        kill(pid, SIGTERM);
        // A little door time to end cleanly, then no more asking.
        double deadline = door_clock::now_s() + TERM_GRACE_S;
        while (!has_ended(pid) && door_clock::now_s() < deadline) wait_a_little(pidfd, 20);
        kill(pid, SIGKILL);
    }
}

// Waits for the child's end, asking `abandon` between the looks.
ChildEnd wait_or_abandon(pid_t pid, const ChildIo& io, const std::function<bool()>& abandon) {
    ChildEnd end;
    int pidfd = static_cast<int>(pidfd_open_compat(pid));
    int status = 0;
    while (true) {
        if (has_ended(pid)) {
            if (io.own_group) kill(-pid, SIGKILL);
            end.ended_outside = release_group(io);
            if (reap(pid, &status, 0) == pid) end.rc = exit_code(status);
            break;
        }
        // A stop signal ends the child at once, without the lost carrier's grace time.
        if (stop_signal::pending() != 0 || abandon()) {
            end_abandoned(pid, io.own_group, pidfd);
            end.ended_outside = release_group(io);
            reap(pid, &status, 0);
            last_end_text = "was ended by the door";
            end.rc = -1;
            break;
        }
        wait_a_little(pidfd, 100);
    }
    if (pidfd >= 0) close(pidfd);
    return end;
}

int result_of(const ChildEnd& end) {
    // Ended from outside (end_children): not the child's own result.
    if (end.ended_outside) {
        last_end_text = "was ended by the door";
        return -1;
    }
    return end.rc;
}

}  // namespace

std::string find_program(std::string_view name, const std::string& dir) {
    if (name.empty()) return {};
    std::string_view file = bare_name(name);
    if (file.empty()) return {};
    const std::vector<std::string> dirs = search_dirs(name, true, dir);
    // Each form of the name along the whole search before the next extension is tried.
    for (int i = -1; i < 3; ++i) {
        std::string candidate(file);
        if (i >= 0) candidate += EXTENSIONS[i];
        for (const std::string& d : dirs) {
            std::string hit = lookup(d, candidate);
            if (!hit.empty()) return hit;
        }
    }
    return {};
}

int run(const std::vector<std::string>& argv, const ChildIo& io,
        const std::function<bool()>& abandon) {
    last_end_text = "was not started";
    if (argv.empty()) return -1;
    std::string path = child_path(argv[0], io.dir);
    if (path.empty()) {
        last_end_text = "was not found";
        return -1;
    }

    // The child sees its own file name, as a shell would give it.
    std::vector<std::string> words = argv;
    words[0] = path;
    std::vector<char*> cargv = exec_argv(words);

    int report[2];
    if (!open_report_pipe(report)) return -1;

    console::suspend();
    const int tty_fd = foreground_tty(io);
    grace_real_ns.store(static_cast<long long>(TERM_GRACE_S * door_clock::time_scale() * 1e9));
    const pid_t pid = launch(path, cargv.data(), io, report[1], tty_fd);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        console::resume();
        return -1;
    }

    int err = 0;
    ChildEnd end;
    if (failed_to_start(report[0], err))
        end = reap_unstarted(pid, io, err);
    else if (!abandon)
        end = wait_for_end(pid, io);
    else
        end = wait_or_abandon(pid, io, abandon);
    const int rc = result_of(end);
    take_back_tty(tty_fd);
    console::resume();
    return rc;
}

const std::string& last_end() {
    return last_end_text;
}

void end_children() {
    pid_t group = running_group.load();
    if (group <= 0) return;
    // Marked first, so that run() reports the child as ended rather than its exit code.
    if (!running_group.compare_exchange_strong(group, -group)) return;
    end_group(group, grace_real_ns.load());
}

}  // namespace process
