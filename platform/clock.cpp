// SPDX-License-Identifier: Apache-2.0
// The door's one clock: scaled pauses and time-outs for tests, local time for dates.
#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace door_clock {

namespace {

double scale = -1;  // -1: not yet read from CORVIDEX_TIME_SCALE
void (*wait_hook)() = nullptr;

double real_monotonic_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

double time_scale() {
    if (scale < 0) {
        const char* env = std::getenv("CORVIDEX_TIME_SCALE");
        char* end = nullptr;
        double v = env ? std::strtod(env, &end) : 1.0;
        // A value that is not a positive number would stop the clock or run it backwards.
        scale = (env && (end == env || !std::isfinite(v) || v <= 0)) ? 1.0 : v;
    }
    return scale;
}

void set_time_scale(double s) {
    scale = (std::isfinite(s) && s > 0) ? s : -1;
}

void set_wait_hook(void (*hook)()) {
    wait_hook = hook;
}

double now_s() {
    if (wait_hook) wait_hook();
    return real_monotonic_s() / time_scale();
}

void pause_s(double seconds) {
    if (wait_hook) wait_hook();
    double real = seconds * time_scale();
    if (!(real > 0)) return;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(real);
    ts.tv_nsec = static_cast<long>((real - static_cast<double>(ts.tv_sec)) * 1e9);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::time_t wall_now() {
    return std::time(nullptr);
}

std::tm local_time(std::time_t t) {
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

}  // namespace door_clock
