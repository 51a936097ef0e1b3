// SPDX-License-Identifier: Apache-2.0
// A built program run as a child with its stdin and its stdout and stderr (together) on pipes,
// read a piece at a time within a time limit: the ground under the tests' door and tool runners.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using EnvList = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
  public:
    // Starts `program` with `args` in `dir`, on a fast door clock and without the test's own
    // CORVIDEX and CORVIDEX_CONSOLE; `env` entries then set NAME to VALUE (also an empty one), and
    // a NAME written "-NAME" is unset.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& dir, const EnvList& env = {}) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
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
            // Fast enough that pauses cost milliseconds, slow enough (a 1.2 s idle time-out) that
            // a test answering a prompt on a loaded machine is not taken for an idle caller.
            setenv("CORVIDEX_TIME_SCALE", "0.01", 1);
            unsetenv("CORVIDEX");
            unsetenv("CORVIDEX_CONSOLE");
            for (const auto& [name, value] : env) {
                if (!name.empty() && name[0] == '-')
                    unsetenv(name.c_str() + 1);
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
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
        if (pid_ < 0) {  // no child: no input to take, the output ends at once
            close_input();
            close_output();
        }
    }
    ~ChildProcess() {
        reap(true);
        close_input();
        close_output();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool reaped() const { return reaped_; }

    void send(const std::string& text) {
        if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) close_input();
    }
    // The end of the program's input (for a door: the keyboard ends, or the caller hangs up).
    void close_input() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }

    enum class Read { data, end, timeout };
    // One read of what the program wrote, appended to `output`, waiting at most `timeout_ms`.
    Read read_some(int timeout_ms) {
        if (out_ < 0) return Read::end;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return Read::timeout;
        char buf[65536];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
            close_output();
            return Read::end;
        }
        output.append(buf, static_cast<std::size_t>(n));
        return Read::data;
    }

    void kill_now() {
        if (started() && !reaped_) kill(pid_, SIGKILL);
    }
    // Waits for the program to end (killed first when `kill_first`); its exit code, -1 when it
    // was killed or never started. Later calls return the same code.
    int reap(bool kill_first = false) {
        if (!reaped_ && started()) {
            if (kill_first) kill_now();
            int status = 0;
            waitpid(pid_, &status, 0);
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        reaped_ = true;
        return exit_code_;
    }

    std::string output;

  private:
    void close_output() {
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool reaped_ = false;
    int exit_code_ = -1;
};

}  // namespace test_support
