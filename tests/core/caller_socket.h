// SPDX-License-Identifier: Apache-2.0
// A test fixture: the door's port on one end of a socket pair, the test the caller's terminal on
// the other.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/door_state.h"
#include "core/serial_port.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

class CallerSocket : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bbs.ok());
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        setenv("CORVIDEX_COM1", ("fd:" + std::to_string(fds[0])).c_str(), 1);
        set_caller_terminal(CallerTerminal{true, Charset::cp437, true});
        ASSERT_EQ(port_open(1), 0);
        port_raise_dtr();
        ASSERT_TRUE(port_carrier());
    }
    void TearDown() override {
        port_close();
        close(fds[1]);
    }
    void caller_types(const std::string& keys) {
        ASSERT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // What the caller received, read until `enough` says so or the line went quiet.
    std::string caller_receives_until(const std::function<bool(const std::string&)>& enough) {
        std::string got;
        char buf[512];
        while (!enough(got)) {
            pollfd p{fds[1], POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            ssize_t r = read(fds[1], buf, sizeof buf);
            if (r <= 0) break;
            got.append(buf, static_cast<std::size_t>(r));
        }
        return got;
    }
    // Bounded wait for the interrupt side to fill the ring.
    static ::testing::AssertionResult ring_filled() {
        return test_support::waited_for("the caller's key to reach the ring",
                                        [] { return !port_rx_empty(); });
    }

    test_support::TestBbs bbs;
    door_test::LocalConsole screen;
    int fds[2] = {-1, -1};
};
