// Runs the built door program as the BBS would: in a given directory, with command-line words,
// keys on stdin and the screen (or, with CORVIDEX_COM1=stdio, the caller's line) on stdout.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace door_test {

using EnvList = std::vector<std::pair<std::string, std::string>>;

inline std::string door_program() {
    return std::string(CORVIDEX_BUILD_DIR) + "/corvidex" + std::to_string(CORVIDEX_EDITION);
}

// One run of the door. Waits are bounded (`limit_s` real seconds) so that a door that waits for
// keys cannot hang the suite; the door itself runs on a scaled clock.
class DoorSession {
public:
    // `env` entries set NAME to VALUE (also an empty one); a NAME written "-NAME" is unset.
    DoorSession(const std::string& dir, const std::vector<std::string>& args, const EnvList& env = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        signal(SIGPIPE, SIG_IGN);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("CORVIDEX_TIME_SCALE", "0.001", 1);
            unsetenv("CORVIDEX");
            unsetenv("CORVIDEX_CONSOLE");
            for (const auto& [name, value] : env) {
                if (!name.empty() && name[0] == '-') unsetenv(name.c_str() + 1);
                else setenv(name.c_str(), value.c_str(), 1);
            }
            std::string program = door_program();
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
    ~DoorSession() {
        if (pid_ > 0 && exit_code_ == -2) {
            kill(pid_, SIGKILL);
            wait();
        }
        close_input();
        if (out_ >= 0) close(out_);
    }

    void send(const std::string& keys) {
        if (in_ >= 0 && write(in_, keys.data(), keys.size()) < 0) close_input();
    }
    // The caller hangs up (stdio line) or the keyboard ends (local).
    void close_input() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }
    // Reads until the output holds `text` (true) or ends or the limit passes (false).
    bool read_until(const std::string& text, int limit_s = 60) {
        while (output.find(text, searched_) == std::string::npos) {
            if (!read_some(limit_s)) return false;
        }
        searched_ = output.find(text, searched_) + text.size();
        return true;
    }
    // Reads to the end of the output and returns the exit code (-1 when killed).
    int wait(int limit_s = 60) {
        while (read_some(limit_s)) {
        }
        if (exit_code_ != -2) return exit_code_;
        int status = 0;
        if (read_timed_out_) kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_code_;
    }

    std::string output;

private:
    bool read_some(int limit_s) {
        if (out_ < 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, limit_s * 1000) <= 0) {
            read_timed_out_ = true;
            return false;
        }
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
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
    int exit_code_ = -2;  // -2: not waited for yet
    bool read_timed_out_ = false;
    std::size_t searched_ = 0;
};

struct DoorRun {
    int exit_code = -1;
    std::string output;
};

// A whole run: the keys, then the end of input.
inline DoorRun run_door(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& keys, const EnvList& env = {}) {
    DoorSession door(dir, args, env);
    door.send(keys);
    door.close_input();
    DoorRun run;
    run.exit_code = door.wait();
    run.output = door.output;
    return run;
}

}  // namespace door_test
