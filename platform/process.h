// Child programs without a shell: argument words go straight to the program. The search follows
// DOS (as written, then .COM, .EXE, .BAT added; the named or current directory, then PATH; names
// compared without case); on Linux a hit must be an executable file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace process {

// The Linux path of the program, or empty when it is not found.
std::string find_program(std::string_view name);

struct ChildIo {
    int stdin_fd = -1;   // -1: inherit the door's
    int stdout_fd = -1;  // -1: inherit the door's
};

// Runs argv[0] (found with find_program) with the given arguments in the current directory and
// waits for it. Returns its exit code, or -1 when it cannot be started (or was ended). While it
// runs, `abandon` (when given) is asked a few times a second; once it answers true the child is
// ended (SIGTERM, then SIGKILL), so the door never waits without end for a child.
int run(const std::vector<std::string>& argv, const ChildIo& io = {},
        const std::function<bool()>& abandon = {});

}  // namespace process
