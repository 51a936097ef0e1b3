// SPDX-License-Identifier: Apache-2.0
// The caller's time left, counted on the door clock from the BBS's figure in chain.txt.
#include "core/time_left.h"

#include <cmath>

#include "core/door_state.h"
#include "platform/clock.h"
#include "platform/event_log.h"

void start_time_left(DoorState& s, double seconds) {
    s.time_ends_s = seconds < 0 ? -1 : door_clock::now_s() + seconds;
    s.time_warned = false;
    s.time_up_logged = false;
}

bool has_time_limit(const DoorState& s) {
    return s.time_ends_s >= 0;
}

double seconds_left(const DoorState& s) {
    if (!has_time_limit(s)) return 1e12;
    const double left = s.time_ends_s - door_clock::now_s();
    return left > 0 ? left : 0;
}

bool time_used_up(DoorState& s) {
    if (!has_time_limit(s) || seconds_left(s) > 0) return false;
    if (!s.time_up_logged) {
        s.time_up_logged = true;
        event_log::write("the caller's time on the BBS is used up: back to the BBS");
    }
    return true;
}

std::string take_time_warning(DoorState& s) {
    if (s.time_warned || !has_time_limit(s)) return {};
    const double left = seconds_left(s);
    if (left > TIME_WARNING_SECONDS || left <= 0) return {};
    s.time_warned = true;
    const int minutes = static_cast<int>(std::floor(left / 60));
    if (minutes < 1) return "Time Is Nearly Up: Less Than 1 Minute Left On The BBS.";
    return "Time Is Nearly Up: " + std::to_string(minutes) +
           (minutes == 1 ? " Minute" : " Minutes") + " Left On The BBS.";
}
