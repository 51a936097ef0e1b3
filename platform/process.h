// SPDX-License-Identifier: Apache-2.0
// Child programs without a shell: argument words go straight to the program. The search follows
// DOS (as written, then .COM, .EXE, .BAT added; the named or current directory, then PATH; names
// compared without case); on Linux a hit must be an executable file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace process {

// The Linux path of the program, or empty when it is not found. A relative name (and the current
// directory of the search) is taken from `dir` when given, else from the door's current directory.
std::string find_program(std::string_view name, const std::string& dir = {});

struct ChildIo {
    int stdin_fd = -1;   // -1: inherit the door's
    int stdout_fd = -1;  // -1: inherit the door's
    // A process group of its own, so that the child and everything it starts end together.
    // Off for a program that is itself such a child (an adapter running its tool): the tool
    // stays in the group that the door ends.
    bool own_group = true;
    // The largest file the child may write, in bytes (0: no limit): a write past it fails.
    uint64_t max_file_bytes = 0;
    // The child's working directory, an absolute path; a relative program name is taken from
    // it too. Empty: the door's current directory. The door's own stays where it is.
    std::string dir{};
};

// Runs argv[0] with the given arguments in io.dir (or the current directory) and waits for it.
// argv[0] is a path to an executable file (as find_program gives it) or a program word searched for
// directory by directory (the named directory alone, else the current one and then PATH), as
// written and then, without an extension, with .COM, .EXE, .BAT. The child gets its own full path
// as argv[0], default signal handling, and no descriptors but 0, 1 (the given ones) and 2. The
// console is suspended around it (console::suspend/resume), so a child on the door's terminal
// finds it in its normal mode. A child ended by a signal gives 128 + the signal number. Returns its
// exit code, or -1 when it cannot be started (or was ended). While it runs, `abandon` (when given)
// is asked a few times a second; once it answers true the child is ended (SIGTERM, then SIGKILL
// after 2 seconds of door time), so the door never waits without end for a child. With `own_group`
// the whole group is ended so, and the group's leftovers get SIGKILL once the child has gone; a
// child reading the door's terminal is made its foreground group meanwhile.
int run(const std::vector<std::string>& argv, const ChildIo& io = {},
        const std::function<bool()>& abandon = {});

// How the last child of run() ended, for the log: "ended with exit code 3", "ended by SIGPIPE",
// "was ended by the door", "could not be started: ...", "was not started".
const std::string& last_end();

// Ends the running child's process group, as an abandoned child is ended (SIGTERM, then SIGKILL
// after the grace time, counted in real time); nothing when no child runs. Safe in a signal
// handler: the lost-carrier and signal exits call it so that no program of the caller's session
// outlives the door. run() then returns -1 for that child.
void end_children();

}  // namespace process
