// SPDX-License-Identifier: Apache-2.0
// The one clock behind every pause, time-out and clock reading. CORVIDEX_TIME_SCALE (default 1)
// scales pauses and time-outs: at 0.001 a 120-second time-out passes in 0.12 real seconds.
#pragma once

#include <ctime>

namespace door_clock {

double time_scale();
void set_time_scale(double scale);  // tests; 0 or less: read CORVIDEX_TIME_SCALE again

// Door-clock seconds since an arbitrary start: real monotonic time divided by the scale, so
// time-outs measured on it shrink with the scale.
double now_s();
// Pauses `seconds` of door time (seconds × scale of real time).
void pause_s(double seconds);
// Real wall-clock time, for dates (CONTROL.DAT, post dates, read notices).
std::time_t wall_now();
std::tm local_time(std::time_t t);

// Called whenever the clock is read or a pause begins. Every wait of the door reads this clock,
// so the console registers its flush here: buffered screen output is shown before any wait.
void set_wait_hook(void (*hook)());

}  // namespace door_clock
