// SPDX-License-Identifier: Apache-2.0
// The caller's time left on the BBS: the door warns before it ends and leaves when it is used up.
#pragma once

#include <string>

struct DoorState;

// The warning comes at the first prompt once this little is left.
inline constexpr double TIME_WARNING_SECONDS = 120;

// Starts the count from now; a negative `seconds` means no limit.
void start_time_left(DoorState& s, double seconds);
bool has_time_limit(const DoorState& s);
// Door-clock seconds left, never below 0; a very large number without a limit.
double seconds_left(const DoorState& s);
// True once the time is used up; the first time, the log says so.
bool time_used_up(DoorState& s);
// The warning line for the caller, once, when the time is nearly gone; empty otherwise.
std::string take_time_warning(DoorState& s);
