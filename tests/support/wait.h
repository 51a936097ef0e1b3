// SPDX-License-Identifier: Apache-2.0
// Bounded waits for the tests that watch another thread or process: a condition polled against a
// deadline on the steady clock, and a result for ASSERT_TRUE/EXPECT_TRUE that names what did not
// happen. Header-only, so that every test program can use it.
//
//   ASSERT_TRUE(waited_for("the carrier to drop", [] { return !port_carrier(); }));
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace test_support {

// For things that normally take milliseconds: generous, since the tests run in parallel and
// under the sanitizers.
inline constexpr double WAIT_TIMEOUT_S = 30;

// Polls `condition` until it holds (true) or `timeout_s` has passed (false). It gives up only once
// a try that ended past the deadline failed, so a machine too busy to poll on time still sees a
// condition that came true.
template <class Condition>
bool wait_until(Condition condition, double timeout_s = WAIT_TIMEOUT_S) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout_s));
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// wait_until, with a failure that says "timed out after N s waiting for <what>".
template <class Condition>
::testing::AssertionResult waited_for(const std::string& what, Condition condition,
                                      double timeout_s = WAIT_TIMEOUT_S) {
    if (wait_until(condition, timeout_s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "timed out after " << timeout_s << " s waiting for " << what;
}

// The process (its pid as text) is gone, or a zombie that nobody will run again (reparented and
// about to be reaped).
inline bool process_ended(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string id, comm, state;
    return !(stat >> id >> comm >> state) || state == "Z";
}

}  // namespace test_support
