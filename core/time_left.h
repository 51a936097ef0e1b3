// SPDX-License-Identifier: Apache-2.0
// The caller's time left on the BBS: the door warns before it ends and leaves when it is used up.
// The console keeps it, one count per process as there is one caller: its key waits end with it.
#pragma once

#include <string>

// The warning comes at the first prompt once this little is left.
inline constexpr double TIME_WARNING_SECONDS = 120;

// The count as kept: the door-clock second at which the time is used up (negative: no limit),
// and whether the warning was shown and the end logged.
struct CallerTime {
    double ends_s = -1;
    bool warned = false;
    bool up_logged = false;
};

// Starts the count from now; a negative `seconds` means no limit.
void start_time_left(double seconds);
bool has_time_limit();
// Door-clock seconds left, never below 0; a very large number without a limit.
double seconds_left();
// True once the time is used up; the first time, the log says so.
bool time_used_up();
// The warning line for the caller, once, when the time is nearly gone; empty otherwise.
std::string take_time_warning();

// The count itself, so that a run in the same process (a test) can put back what it found.
const CallerTime& caller_time();
void set_caller_time(const CallerTime& time);
