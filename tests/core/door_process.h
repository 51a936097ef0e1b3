// SPDX-License-Identifier: Apache-2.0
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

#include "tests/support/child_process.h"

namespace door_test {

using EnvList = test_support::EnvList;

inline std::string door_program() {
    return std::string(CORVIDEX_BUILD_DIR) + "/corvidex" + std::to_string(CORVIDEX_EDITION);
}

// One run of the door. Waits are bounded (`limit_s` real seconds) so that a door that waits for
// keys cannot hang the suite; the door itself runs on a scaled clock.
class DoorSession : private test_support::ChildProcess {
  public:
    // `env` entries set NAME to VALUE (also an empty one); a NAME written "-NAME" is unset.
    DoorSession(const std::string& dir, const std::vector<std::string>& args,
                const EnvList& env = {})
        : ChildProcess(door_program(), args, dir, env) {}
    ~DoorSession() {
        if (started() && !reaped()) {
            kill_now();
            wait();
        }
    }

    using ChildProcess::send;
    // The caller hangs up (stdio line) or the keyboard ends (local).
    using ChildProcess::close_input;
    // Reads until the output holds `text` (true) or ends or the limit passes (false).
    bool read_until(const std::string& text, int limit_s = 60) {
        while (output.find(text, searched_) == std::string::npos) {
            if (!read_within(limit_s)) return false;
        }
        searched_ = output.find(text, searched_) + text.size();
        return true;
    }
    // Reads to the end of the output and returns the exit code (-1 when killed).
    int wait(int limit_s = 60) {
        while (read_within(limit_s)) {
        }
        return reap(read_timed_out_);
    }

    using ChildProcess::output;

  private:
    bool read_within(int limit_s) {
        const Read got = read_some(limit_s * 1000);
        if (got == Read::timeout) read_timed_out_ = true;
        return got == Read::data;
    }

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
