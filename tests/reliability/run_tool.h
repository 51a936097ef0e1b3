// Runs a built program (the door of either edition, bbscheck, mkbbs) in a directory with
// command-line words, text on stdin and a few environment settings, and collects its output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace reliability {

struct ToolRun {
    int exit_code = -1;  // -1 when it was killed
    std::string output;  // stdout and stderr together
};

inline std::string built(const std::string& program) { return std::string(CORVIDEX_BUILD_DIR) + "/" + program; }

// Waits are bounded (`limit_s` real seconds without output) so that a program waiting for keys
// cannot hang the suite; the door itself runs on a fast clock.
inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                        const std::string& input = "",
                        const std::vector<std::pair<std::string, std::string>>& env = {}, int limit_s = 120) {
    ToolRun run;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return run;
    signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid == 0) {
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
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
    char buf[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, limit_s * 1000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        run.output.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline ToolRun bbscheck(const std::string& dir) { return run_tool(built("bbscheck"), {dir}, "/"); }

}  // namespace reliability
