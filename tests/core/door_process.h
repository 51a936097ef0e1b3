// Runs the built door program as the BBS would: in a given directory, with command-line words,
// keys on stdin and the screen captured from stdout.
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

struct DoorRun {
    int exit_code = -1;  // -1: killed or not started
    std::string output;
};

inline std::string door_program() {
    return std::string(CORVIDEX_BUILD_DIR) + "/corvidex" + std::to_string(CORVIDEX_EDITION);
}

// `env` entries are NAME=VALUE (an empty VALUE unsets). The run is ended after `limit_s` real
// seconds so that a door waiting for keys cannot hang the suite.
inline DoorRun run_door(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& keys,
                        const std::vector<std::pair<std::string, std::string>>& env = {},
                        int limit_s = 60) {
    DoorRun run;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]); close(in[1]); close(out[0]); close(out[1]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("CORVIDEX_TIME_SCALE", "0.001", 1);
        unsetenv("CORVIDEX");
        unsetenv("CORVIDEX_CONSOLE");
        for (const auto& [name, value] : env) {
            if (value.empty()) unsetenv(name.c_str());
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
    signal(SIGPIPE, SIG_IGN);
    if (!keys.empty() && write(in[1], keys.data(), keys.size()) < 0) {}
    close(in[1]);
    int waited_ms = 0;
    char buf[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r > 0) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            run.output.append(buf, static_cast<std::size_t>(n));
        } else if ((waited_ms += 100) > limit_s * 1000) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

}  // namespace door_test
