// SPDX-License-Identifier: Apache-2.0
// The caller's line around child programs: what the door said before a transfer program takes
// the line reaches the caller before anything the program sends, one child after another.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/console_io.h"
#include "core/door_state.h"
#include "core/serial_port.h"
#include "platform/clock.h"
#include "platform/pc/machine.h"
#include "settings/external_program.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

class RemoteLine : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        setenv("CORVIDEX_COM1", ("fd:" + std::to_string(fds[0])).c_str(), 1);
        door.local_mode = 0;
        set_caller_terminal(CallerTerminal{true, Charset::cp437, false});
        ASSERT_EQ(port_open(1), 0);
        port_raise_dtr();
        ASSERT_TRUE(port_carrier());
    }
    void TearDown() override {
        port_close();
        pc::reset_machine();
        if (fds[1] >= 0) close(fds[1]);
    }
    // What the caller has received once `n` bytes came or the line went quiet.
    std::string caller_receives(std::size_t n) {
        std::string got;
        char buf[4096];
        while (got.size() < n) {
            pollfd p{fds[1], POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            ssize_t r = read(fds[1], buf, sizeof buf);
            if (r <= 0) break;
            got.append(buf, static_cast<std::size_t>(r));
        }
        return got;
    }

    door_test::LocalConsole screen;
    int fds[2] = {-1, -1};
    DoorState door;  // a remote run's
};

// The pack step and the transfer run back to back: the text between them (longer than the
// transmit ring) must be on the line before the second child writes.
TEST_F(RemoteLine, TextBeforeEachChildArrivesFirst) {
    const std::string line = "> Beginning File Transmission, ^X to abort.";
    for (int child = 0; child < 200; ++child) {
        send_line(line);
        int in_fd = -1, out_fd = -1;
        ASSERT_TRUE(port_lend_line(in_fd, out_fd));
        const std::string from_child = "<child " + std::to_string(child) + ">";
        ASSERT_EQ(write(out_fd, from_child.data(), from_child.size()),
                  static_cast<ssize_t>(from_child.size()));
        port_take_back_line();
        const std::string expected = line + "\r\n" + from_child;
        ASSERT_EQ(caller_receives(expected.size()), expected) << "child " << child;
    }
}

// The caller hung up just before a program starts: it must not fall back on the door's own
// stdin and stdout, and one that would wait for ever is ended after the grace time.
TEST_F(RemoteLine, ProgramAfterTheHangUpGetsNoLineAndIsEnded) {
    int keyboard[2];
    ASSERT_EQ(pipe(keyboard), 0);
    ASSERT_EQ(dup2(keyboard[0], 0), 0);  // the door's stdin is not the null device
    close(fds[1]);
    fds[1] = -1;
    ASSERT_TRUE(test_support::waited_for("the carrier to drop", [] { return !port_carrier(); }));

    door_clock::set_time_scale(0.001);
    EXPECT_EQ(run_program(door, "test -c /proc/self/fd/0"), 0);
    EXPECT_EQ(run_program(door, "test -c /proc/self/fd/1"), 0);
    EXPECT_NE(run_program(door, "sleep 3600"), 0);  // returns: the program was ended
    close(keyboard[1]);
}

}  // namespace
