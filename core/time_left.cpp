// SPDX-License-Identifier: Apache-2.0
// The caller's time left, counted on the door clock from the BBS's figure in chain.txt.
#include "core/time_left.h"

#include <cmath>

#include "platform/clock.h"
#include "platform/event_log.h"

namespace {
CallerTime count;
}  // namespace

void start_time_left(double seconds) {
    count.ends_s = seconds < 0 ? -1 : door_clock::now_s() + seconds;
    count.warned = false;
    count.up_logged = false;
}

bool has_time_limit() {
    return count.ends_s >= 0;
}

double seconds_left() {
    if (!has_time_limit()) return 1e12;
    const double left = count.ends_s - door_clock::now_s();
    return left > 0 ? left : 0;
}

bool time_used_up() {
    if (!has_time_limit() || seconds_left() > 0) return false;
    if (!count.up_logged) {
        count.up_logged = true;
        event_log::write("the caller's time on the BBS is used up: back to the BBS");
    }
    return true;
}

std::string take_time_warning() {
    if (count.warned || !has_time_limit()) return {};
    const double left = seconds_left();
    if (left > TIME_WARNING_SECONDS || left <= 0) return {};
    count.warned = true;
    const int minutes = static_cast<int>(std::floor(left / 60));
    if (minutes < 1) return "Time Is Nearly Up: Less Than 1 Minute Left On The BBS.";
    return "Time Is Nearly Up: " + std::to_string(minutes) +
           (minutes == 1 ? " Minute" : " Minutes") + " Left On The BBS.";
}

const CallerTime& caller_time() {
    return count;
}

void set_caller_time(const CallerTime& time) {
    count = time;
}
