// SPDX-License-Identifier: Apache-2.0
// Figure 6: an idle remote session. The door runs as a stdio door on a socket pair, in real
// time, and is left at its main menu; the kernel's own counters say how often its threads were
// woken (context switches) and how much processor time they took (the scheduler's run time).
#include "bench/idle_bench.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/mkbbs/demo_bbs.h"

namespace bench {

namespace {

constexpr const char* MENU_PROMPT = "(Select 1-6 or Q to Quit)>";
constexpr const char* PAGE_PAUSE = "Press Any Key To Continue....";

struct ThreadCounters {
    long long switches = 0;  // voluntary and involuntary, every thread of the process
    long long run_ns = 0;    // time on a processor, every thread
    int threads = 0;
};

ThreadCounters read_counters(pid_t pid) {
    ThreadCounters c;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (d == nullptr) return c;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + e->d_name;
        std::ifstream status(task + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                c.switches += std::atoll(line.substr(line.find(':') + 1).c_str());
        }
        std::ifstream sched(task + "/schedstat");
        long long ns = 0;
        if (sched >> ns) c.run_ns += ns;
        ++c.threads;
    }
    closedir(d);
    return c;
}

// Reads the door's output until the menu prompt has come, at most `limit_s` seconds, answering
// the new caller's pages with a key once the door has gone quiet after each.
bool wait_for_menu(int fd, double limit_s) {
    std::string seen;
    std::size_t answered = 0;
    const double end = now_s() + limit_s;
    while (seen.find(MENU_PROMPT) == std::string::npos) {
        const double left = end - now_s();
        if (left <= 0) return false;
        const bool page = seen.find(PAGE_PAUSE, answered) != std::string::npos;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, page ? 200 : static_cast<int>(left * 1000) + 1) <= 0) {
            if (page) {
                answered = seen.size();
                if (write(fd, " ", 1) != 1) return false;
            }
            continue;
        }
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void sleep_real(double seconds) {
    timespec ts{
        static_cast<time_t>(seconds),
        static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace

Figure idle_figure(double seconds) {
    Figure fig{"6 idle session, main menu", "", "<= 5/s, <= 0.05%", false, ""};
    ScratchDir dir("idle");
    const std::string root = dir.path() + "/bbs";
    DemoOptions options;
    int sv[2];
    if (dir.path().empty() || write_demo_bbs(root, options) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        fig.measured = "fixture failed";
        return fig;
    }
    // CORVIDEX_BENCH_DOOR names another build's door, to compare programs in turn.
    const char* other = std::getenv("CORVIDEX_BENCH_DOOR");
    const std::string program = other && *other ? other : build_dir() + "/corvidex64";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(sv[1], 0);
        dup2(sv[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (chdir(root.c_str()) != 0) _exit(127);
        setenv("CORVIDEX_COM1", "stdio", 1);
        setenv("CORVIDEX_CONSOLE", "none", 1);
        setenv("CORVIDEX_TIME_SCALE", "1", 1);  // real time: the idle time-out stays 120 s away
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(sv[1]);
    if (pid < 0 || !wait_for_menu(sv[0], 30)) {
        fig.measured = "no main menu";
        close(sv[0]);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return fig;
    }
    sleep_real(0.5);  // the menu's own output settles
    const ThreadCounters before = read_counters(pid);
    const double t0 = now_s();
    sleep_real(seconds);
    const ThreadCounters after = read_counters(pid);
    const double elapsed = now_s() - t0;
    close(sv[0]);  // the caller hangs up; the door leaves on the lost carrier
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);

    const double wakeups = static_cast<double>(after.switches - before.switches) / elapsed;
    const double share = static_cast<double>(after.run_ns - before.run_ns) / 1e9 / elapsed * 100.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/s, %.4f%%", wakeups, share);
    fig.measured = text;
    fig.met = wakeups <= 5.0 && share <= 0.05;
    char detail[320];
    std::snprintf(
        detail, sizeof detail,
        "%.0f s at the main menu, %d threads: %lld context switches, %.3f ms on a processor; "
        "whole run (rusage) %ld voluntary and %ld involuntary switches, exit %d",
        elapsed, after.threads, after.switches - before.switches,
        static_cast<double>(after.run_ns - before.run_ns) / 1e6, usage.ru_nvcsw, usage.ru_nivcsw,
        WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    fig.detail = detail;
    return fig;
}

}  // namespace bench
