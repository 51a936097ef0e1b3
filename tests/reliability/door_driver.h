// Drives a door program key by key, as a sysop at the local keyboard would: waits for what the
// screen shows before it types, so that keys never arrive early enough to interrupt a scan.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace reliability {

class DoorDriver {
public:
    using Clock = std::chrono::steady_clock;

    DoorDriver(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        signal(SIGPIPE, SIG_IGN);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("CORVIDEX_TIME_SCALE", "0.001", 1);
            unsetenv("CORVIDEX_CONSOLE");
            unsetenv("CORVIDEX");
            const std::string path = std::string(CORVIDEX_BUILD_DIR) + "/compat:" + (getenv("PATH") ? getenv("PATH") : "");
            setenv("PATH", path.c_str(), 1);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~DoorDriver() {
        if (pid_ > 0 && !reaped_) kill9();
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
    }

    void send(const std::string& keys) {
        if (in_ >= 0 && write(in_, keys.data(), keys.size()) < 0) {
            close(in_);
            in_ = -1;
        }
    }

    // Reads until one of the texts shows after the last match; its index, or -1 when the output
    // ends or `limit` passes first.
    int wait_for_any(const std::vector<std::string>& texts, Clock::duration limit = std::chrono::seconds(60)) {
        const Clock::time_point end = Clock::now() + limit;
        for (;;) {
            std::size_t best = std::string::npos;
            int which = -1;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const std::size_t at = output.find(texts[i], searched_);
                if (at < best) {
                    best = at;
                    which = static_cast<int>(i);
                }
            }
            if (which >= 0) {
                searched_ = best + texts[static_cast<std::size_t>(which)].size();
                return which;
            }
            if (!read_some(end)) return -1;
        }
    }
    bool wait_for(const std::string& text, Clock::duration limit = std::chrono::seconds(60)) {
        return wait_for_any({text}, limit) == 0;
    }

    // Caller 2 without ANSI up to the main menu prompt, through the welcome pages of a new caller.
    bool reach_menu() {
        if (!wait_for("Please Enter User Number:")) return false;
        send("2\n");
        if (!wait_for("(Y/N)")) return false;
        send("N\n");
        for (;;) {
            const int got = wait_for_any({"Press Any Key To Continue....", "(Select 1-6 or Q to Quit)>"});
            if (got != 0) return got == 1;
            send(" ");
        }
    }

    // Keeps reading (so the door never waits on a full pipe) until `deadline`; false when the
    // door ended first.
    bool run_until(Clock::time_point deadline) {
        while (Clock::now() < deadline)
            if (!read_some(deadline)) return Clock::now() >= deadline;
        return true;
    }

    void kill9() {
        kill(pid_, SIGKILL);
        wait_exit();
    }
    // Reads to the end of the output; the exit code, -1 when killed or over the limit.
    int wait_exit(Clock::duration limit = std::chrono::seconds(60)) {
        const Clock::time_point end = Clock::now() + limit;
        while (read_some(end)) {
        }
        if (!reaped_) {
            if (Clock::now() >= end) kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            reaped_ = true;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exit_code_;
    }

    std::string output;

private:
    // One read; false at the end of the output or when `end` passes.
    bool read_some(Clock::time_point end) {
        if (out_ < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(std::min<long long>((left + 999) / 1000, 1000)));
        if (r == 0) {
            if (left < 1000) std::this_thread::sleep_until(end);
            return Clock::now() < end;
        }
        char buf[65536];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
            close(out_);
            out_ = -1;
            return false;
        }
        output.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool reaped_ = false;
    int exit_code_ = -1;
    std::size_t searched_ = 0;
};

}  // namespace reliability
