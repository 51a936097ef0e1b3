// SPDX-License-Identifier: Apache-2.0
// The console's caller terminal and time count for one test, put back as they were at its end:
// the console keeps them for the whole process, as the door's one terminal.
#pragma once

#include "core/console_io.h"
#include "core/time_left.h"

namespace test_support {

class CallerTerminalScope {
  public:
    explicit CallerTerminalScope(const CallerTerminal& terminal = {})
        : saved_(caller_terminal()), saved_time_(caller_time()) {
        set_caller_terminal(terminal);
        set_caller_time(CallerTime{});
    }
    ~CallerTerminalScope() {
        set_caller_terminal(saved_);
        set_caller_time(saved_time_);
    }
    CallerTerminalScope(const CallerTerminalScope&) = delete;
    CallerTerminalScope& operator=(const CallerTerminalScope&) = delete;

    // Only the ANSI flag changes.
    void set_ansi(bool ansi) {
        CallerTerminal t = caller_terminal();
        t.ansi = ansi;
        set_caller_terminal(t);
    }

  private:
    CallerTerminal saved_;
    CallerTime saved_time_;
};

}  // namespace test_support
