// SPDX-License-Identifier: Apache-2.0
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

#include "tests/support/child_process.h"

namespace reliability {

struct ToolRun {
    int exit_code = -1;  // -1 when it was killed
    std::string output;  // stdout and stderr together
};

inline std::string built(const std::string& program) {
    return std::string(CORVIDEX_BUILD_DIR) + "/" + program;
}

// Waits are bounded (`limit_s` real seconds without output) so that a program waiting for keys
// cannot hang the suite; the door itself runs on a fast clock.
inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                        const std::string& dir, const std::string& input = "",
                        const std::vector<std::pair<std::string, std::string>>& env = {},
                        int limit_s = 120) {
    ToolRun run;
    test_support::ChildProcess child(program, args, dir, env);
    if (!child.started()) return run;
    if (!input.empty()) child.send(input);
    child.close_input();
    using Read = test_support::ChildProcess::Read;
    Read got;
    while ((got = child.read_some(limit_s * 1000)) == Read::data) {
    }
    if (got == Read::timeout) child.kill_now();
    run.exit_code = child.reap();
    run.output = std::move(child.output);
    return run;
}

inline ToolRun bbscheck(const std::string& dir) {
    return run_tool(built("bbscheck"), {dir}, "/");
}

}  // namespace reliability
