// SPDX-License-Identifier: Apache-2.0
// Drives a door program key by key, as a sysop at the local keyboard would: waits for what the
// screen shows before it types, so that keys never arrive early enough to interrupt a scan.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace reliability {

class DoorDriver : private test_support::ChildProcess {
  public:
    using Clock = std::chrono::steady_clock;

    // The door finds the DOS-command adapters of the build first on its PATH.
    DoorDriver(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& env = {})
        : ChildProcess(program, args, dir, with_compat_path(env)) {}
    ~DoorDriver() {
        if (started() && !reaped()) kill9();
    }

    using ChildProcess::pid;
    using ChildProcess::send;

    // Reads until one of the texts shows after the last match; its index, or -1 when the output
    // ends or `limit` passes first.
    int wait_for_any(const std::vector<std::string>& texts,
                     Clock::duration limit = std::chrono::seconds(60)) {
        const Clock::time_point end = Clock::now() + limit;
        for (;;) {
            std::size_t best = std::string::npos;
            int which = -1;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const std::size_t at = output.find(texts[i], searched_);
                if (at < best) {
                    best = at;
                    which = static_cast<int>(i);
                }
            }
            if (which >= 0) {
                searched_ = best + texts[static_cast<std::size_t>(which)].size();
                return which;
            }
            if (!read_some(end)) return -1;
        }
    }
    bool wait_for(const std::string& text, Clock::duration limit = std::chrono::seconds(60)) {
        return wait_for_any({text}, limit) == 0;
    }

    // Caller 2 without ANSI up to the main menu prompt, through the welcome pages of a new caller.
    bool reach_menu() {
        if (!wait_for("Please Enter User Number:")) return false;
        send("2\n");
        if (!wait_for("(Y/N)")) return false;
        send("N\n");
        for (;;) {
            const int got =
                wait_for_any({"Press Any Key To Continue....", "(Select 1-6 or Q to Quit)>"});
            if (got != 0) return got == 1;
            send(" ");
        }
    }

    // Keeps reading (so the door never waits on a full pipe) until `deadline`; false when the
    // door ended first.
    bool run_until(Clock::time_point deadline) {
        while (Clock::now() < deadline)
            if (!read_some(deadline)) return Clock::now() >= deadline;
        return true;
    }

    void kill9() {
        kill_now();
        wait_exit();
    }
    // Reads to the end of the output; the exit code, -1 when killed or over the limit.
    int wait_exit(Clock::duration limit = std::chrono::seconds(60)) {
        const Clock::time_point end = Clock::now() + limit;
        while (read_some(end)) {
        }
        return reap(Clock::now() >= end);
    }

    using ChildProcess::output;

  private:
    static test_support::EnvList with_compat_path(const test_support::EnvList& env) {
        const char* path = getenv("PATH");
        test_support::EnvList all{
            {"PATH", std::string(CORVIDEX_BUILD_DIR) + "/compat:" + (path ? path : "")}};
        all.insert(all.end(), env.begin(), env.end());
        return all;
    }

    // One read; false at the end of the output or when `end` passes.
    bool read_some(Clock::time_point end) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        switch (ChildProcess::read_some(
            static_cast<int>(std::min<long long>((left + 999) / 1000, 1000)))) {
            case Read::data:
                return true;
            case Read::end:
                return false;
            case Read::timeout:
                break;
        }
        if (left < 1000) std::this_thread::sleep_until(end);
        return Clock::now() < end;
    }

    std::size_t searched_ = 0;
};

}  // namespace reliability
