// SPDX-License-Identifier: Apache-2.0
// The local screen captured in a file and the keyboard fed from a pipe, for tests that drive the
// door's console in-process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/door_state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/support/caller_terminal.h"
#include "tests/support/test_support.h"

namespace door_test {

// The local screen captured in a file, the keyboard fed from a pipe.
class LocalConsole {
  public:
    LocalConsole() {
        setenv("LC_ALL", "C", 1);  // CP437 bytes reach the file as they are
        char templ[] = "/tmp/corvidex-screen-XXXXXX";
        out_ = mkstemp(templ);
        path_ = templ;
        int p[2];
        if (pipe(p) == 0) {
            in_read_ = p[0];
            in_write_ = p[1];
        }
        console::set_output_fd(out_);
        console::set_input_fd(in_read_);
        console::init();
        door_clock::set_time_scale(0.001);
    }
    // The same for a LOCAL run: the run's state is set to local mode too.
    explicit LocalConsole(DoorState& run) : LocalConsole() { run.local_mode = 1; }
    ~LocalConsole() {
        // What the screen still holds goes to this file now, and the console is left with no
        // screen and no keyboard: written later, it would land in whatever file reuses these
        // descriptors (a test's journal, once).
        console::set_output_fd(-1);
        console::set_input_fd(-1);
        close(out_);
        close(in_write_);
        close(in_read_);
        unlink(path_.c_str());
    }
    void type(const std::string& keys) {
        if (write(in_write_, keys.data(), keys.size()) < 0) ADD_FAILURE();
    }
    void end_keys() {
        close(in_write_);
        in_write_ = -1;
    }
    // Whether send_ansi's colours are shown.
    void set_ansi(bool on) { terminal_.set_ansi(on); }
    // Everything shown since the last call.
    std::string shown() {
        console::flush();
        std::string all = test_support::read_file(path_);
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }

  private:
    test_support::CallerTerminalScope terminal_;  // the local screen alone, no ANSI
    int out_ = -1, in_read_ = -1, in_write_ = -1;
    std::string path_;
    std::size_t seen_ = 0;
};

}  // namespace door_test
