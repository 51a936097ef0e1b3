// SPDX-License-Identifier: Apache-2.0
// The scaled door clock: pauses and time-outs shrink with CORVIDEX_TIME_SCALE; dates are local.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace {

double real_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(DoorClock, ScaleFromEnvironment) {
    struct Case {
        const char* value;
        double want;
    };
    // Anything that is not a positive number leaves the clock at real time.
    const Case cases[] = {{"0.001", 0.001}, {"2", 2.0},    {"0", 1.0},
                          {"-1", 1.0},      {"fast", 1.0}, {"nan", 1.0}};
    for (const auto& c : cases) {
        setenv("CORVIDEX_TIME_SCALE", c.value, 1);
        door_clock::set_time_scale(0);  // read the environment again
        EXPECT_DOUBLE_EQ(door_clock::time_scale(), c.want) << c.value;
    }
}

TEST(DoorClock, ScaledPauseAndReadings) {
    door_clock::set_time_scale(0.001);
    double real_start = real_s();
    double door_start = door_clock::now_s();
    door_clock::pause_s(20);  // 20 ms of real time
    double door_elapsed = door_clock::now_s() - door_start;
    double real_elapsed = real_s() - real_start;
    // Door time is real time divided by the scale.
    EXPECT_GE(door_elapsed, 20.0);
    EXPECT_LE(door_elapsed, real_elapsed / 0.001);
    door_clock::pause_s(0);
    door_clock::pause_s(-5);  // nothing to wait for
}

TEST(DoorClock, LocalTime) {
    setenv("TZ", "UTC+5", 1);
    tzset();
    std::tm t = door_clock::local_time(0);  // 1970-01-01 00:00 UTC is 19:00 the day before
    EXPECT_EQ(t.tm_year, 69);
    EXPECT_EQ(t.tm_mon, 11);
    EXPECT_EQ(t.tm_mday, 31);
    EXPECT_EQ(t.tm_hour, 19);
    EXPECT_GT(door_clock::wall_now(), 1600000000);
}

int hook_calls = 0;

TEST(DoorClock, WaitHookRunsOnEveryReadingAndPause) {
    door_clock::set_wait_hook([] { ++hook_calls; });
    door_clock::now_s();
    door_clock::pause_s(0);
    EXPECT_EQ(hook_calls, 2);
    door_clock::set_wait_hook(nullptr);
}

}  // namespace
