// SPDX-License-Identifier: Apache-2.0
// The UART's line backends on real descriptors: socket pairs, pipes as stdin/stdout, a pty; the
// choice by CORVIDEX_COMn; lending the line to a child program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"
#include "platform/process.h"
#include "tests/platform/pc_test_line.h"

namespace {

constexpr uint16_t COM1 = 0x3F8, COM2 = 0x2F8;
constexpr uint16_t IER = 1, MCR = 4, LSR = 5, MSR = 6;

class LineTest : public ::testing::Test {
  protected:
    void TearDown() override { pc::reset_machine(); }
};

// Polled reads through the registers, as a driver without interrupts would.
std::string uart_read(uint16_t base, std::size_t n) {
    std::string got;
    pc_test::wait_until([&] {
        while (got.size() < n && (pc::io_in(base + LSR) & 0x01)) got += char(pc::io_in(base));
        return got.size() == n;
    });
    return got;
}
void uart_write(uint16_t base, const std::string& s) {
    for (char c : s) {
        pc_test::wait_until([&] { return (pc::io_in(base + LSR) & 0x20) != 0; });
        pc::io_out(base, static_cast<uint8_t>(c));
    }
}
bool carrier(uint16_t base) {
    return (pc::io_in(base + MSR) & 0x80) != 0;
}
void drop_dtr(uint16_t base) {
    pc::io_out(base + MCR, pc::io_in(base + MCR) & ~0x01);
}

TEST_F(LineTest, SettingsWhereNoUartAnswers) {
    std::string regular = std::string(::testing::TempDir()) + "/not_a_tty";
    close(open(regular.c_str(), O_CREAT | O_WRONLY, 0600));
    const std::string settings[] = {"none",   "/nonexistent/ttyS9", regular, "fd:", "fd:12x",
                                    "fd:9999"};
    for (const std::string& s : settings) {
        pc_test::set_line(2, s);
        EXPECT_EQ(pc::io_in(COM2 + IER), 0xFF) << s;
        pc::io_out(COM2 + IER, 0);
        EXPECT_EQ(pc::io_in(COM2 + IER), 0xFF) << s;
        pc::reset_machine();
    }
}

TEST_F(LineTest, SocketCarriesBytesAndEndOfFileDropsCarrier) {
    pc_test::SocketLine line(1);
    std::string all_bytes;
    for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
    line.send(all_bytes);
    EXPECT_EQ(uart_read(COM1, 256), all_bytes);
    uart_write(COM1, all_bytes);
    EXPECT_EQ(line.receive(256), all_bytes);
    EXPECT_TRUE(carrier(COM1));
    shutdown(line.caller_fd, SHUT_WR);
    EXPECT_TRUE(pc_test::wait_until([] { return !carrier(COM1); }));
}

TEST_F(LineTest, DroppingDtrClosesSocketAfterQueuedBytes) {
    pc_test::SocketLine line(1);
    uart_write(COM1, "bye");
    drop_dtr(COM1);
    EXPECT_EQ(line.receive(3), "bye");
    EXPECT_TRUE(line.sees_end());
    EXPECT_TRUE(pc_test::wait_until([] { return !carrier(COM1); }));
    pc::io_out(COM1 + MCR, 0x0B);  // raising DTR again does not bring a closed line back
    EXPECT_FALSE(carrier(COM1));
}

// stdin and stdout replaced by pipes for one test; gtest's own output is put back after.
class StdioLineTest : public LineTest {
  protected:
    void SetUp() override {
        saved_in = dup(0);
        saved_out = dup(1);
        ASSERT_EQ(pipe(to_door), 0);
        ASSERT_EQ(pipe(from_door), 0);
        dup2(to_door[0], 0);
        dup2(from_door[1], 1);
        close(to_door[0]);
        close(from_door[1]);
        pc_test::set_line(1, "stdio");
    }
    void TearDown() override {
        LineTest::TearDown();
        dup2(saved_in, 0);
        dup2(saved_out, 1);
        close(saved_in);
        close(saved_out);
        if (to_door[1] >= 0) close(to_door[1]);
        close(from_door[0]);
    }
    std::string read_from_door(std::size_t n) {
        std::string got;
        char buf[256];
        while (got.size() < n) {
            ssize_t r = read(from_door[0], buf, std::min(sizeof buf, n - got.size()));
            if (r <= 0) break;
            got.append(buf, static_cast<std::size_t>(r));
        }
        return got;
    }
    int saved_in = -1, saved_out = -1;
    int to_door[2] = {-1, -1}, from_door[2] = {-1, -1};
};

TEST_F(StdioLineTest, PipesCarryBytesAndEndOfFileDropsCarrier) {
    ASSERT_EQ(write(to_door[1], "key", 3), 3);
    EXPECT_EQ(uart_read(COM1, 3), "key");
    uart_write(COM1, "menu\r\n");
    EXPECT_EQ(read_from_door(6), "menu\r\n");
    EXPECT_TRUE(carrier(COM1));
    close(to_door[1]);
    to_door[1] = -1;
    EXPECT_TRUE(pc_test::wait_until([] { return !carrier(COM1); }));
}

TEST_F(StdioLineTest, DroppingDtrPutsNullDeviceOnStdinAndStdout) {
    uart_write(COM1, "goodbye");
    drop_dtr(COM1);
    EXPECT_EQ(read_from_door(7), "goodbye");
    ASSERT_TRUE(pc_test::wait_until([] { return !carrier(COM1); }));
    char c;
    EXPECT_EQ(read(from_door[0], &c, 1), 0);  // the door no longer holds the pipe
    struct stat st0, st1, null_st;
    ASSERT_EQ(stat("/dev/null", &null_st), 0);
    ASSERT_EQ(fstat(0, &st0), 0);
    ASSERT_EQ(fstat(1, &st1), 0);
    EXPECT_EQ(st0.st_rdev, null_st.st_rdev);
    EXPECT_EQ(st1.st_rdev, null_st.st_rdev);
}

class PtyLineTest : public LineTest {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave_path = ptsname(master);
        // Our own handle on the slave keeps the pty alive and lets us see its modes.
        watcher = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(watcher, 0);
        pc_test::set_line(1, slave_path);
    }
    void TearDown() override {
        LineTest::TearDown();
        if (master >= 0) close(master);
        close(watcher);
    }
    std::string read_master(std::size_t n) {
        std::string got;
        while (got.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            char buf[256];
            ssize_t r = read(master, buf, std::min(sizeof buf, n - got.size()));
            if (r <= 0) break;
            got.append(buf, static_cast<std::size_t>(r));
        }
        return got;
    }
    int master = -1, watcher = -1;
    std::string slave_path;
};

TEST_F(PtyLineTest, RawBothWaysAndModesPutBack) {
    termios before;
    ASSERT_EQ(tcgetattr(watcher, &before), 0);
    ASSERT_NE(pc::io_in(COM1 + IER), 0xFF);
    // Raw: CR stays CR, ^C and DEL are bytes, LF gets no CR added, nothing is echoed.
    ASSERT_EQ(write(master, "\r\x03\x7f", 3), 3);
    EXPECT_EQ(uart_read(COM1, 3), "\r\x03\x7f");
    uart_write(COM1, "a\n");
    EXPECT_EQ(read_master(2), "a\n");

    pc::reset_machine();
    termios after;
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
}

TEST_F(PtyLineTest, ModemLinesOrHangUpGiveCarrier) {
    int bits = 0;
    bool has_modem_lines = ioctl(watcher, TIOCMGET, &bits) == 0;
    uint8_t msr = pc::io_in(COM1 + MSR);
    if (has_modem_lines) {
        EXPECT_EQ((msr & 0x80) != 0, (bits & TIOCM_CAR) != 0);
        EXPECT_EQ((msr & 0x10) != 0, (bits & TIOCM_CTS) != 0);
        EXPECT_EQ((msr & 0x20) != 0, (bits & TIOCM_DSR) != 0);
    } else {
        EXPECT_EQ(msr & 0xB0, 0xB0);  // no modem lines: carrier while the pty is up
        close(master);
        master = -1;
        EXPECT_TRUE(pc_test::wait_until([] { return !carrier(COM1); }));
    }
}

TEST_F(PtyLineTest, LentLineIsNotReadByTheUart) {
    ASSERT_NE(pc::io_in(COM1 + IER), 0xFF);
    ASSERT_EQ(write(master, "k", 1), 1);
    ASSERT_TRUE(pc_test::wait_until([] { return pc::uart_rx_backlog(1) == 1; }));

    pc::ChildLine fds;
    ASSERT_TRUE(pc::line_for_child(1, fds));
    EXPECT_EQ(fcntl(fds.in_fd, F_GETFL) & O_NONBLOCK, 0);  // a child expects blocking I/O
    ASSERT_EQ(write(master, "for child\n", 10), 10);
    // A real child reads the line and answers on it.
    int rc = process::run({"sh", "-c", "read x; echo \"got $x\""}, {fds.in_fd, fds.out_fd});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read_master(14), "got for child\n");
    EXPECT_EQ(pc::uart_rx_backlog(1), 1u);  // what the UART had read stays for the door
    pc::line_back_from_child(1);

    ASSERT_EQ(write(master, "m", 1), 1);
    EXPECT_EQ(uart_read(COM1, 2), "km");
}

TEST_F(LineTest, HangUpWhileLentDropsCarrier) {
    pc_test::SocketLine line(1);
    pc::ChildLine fds;
    ASSERT_TRUE(pc::line_for_child(1, fds));
    EXPECT_EQ(fds.in_fd, line.door_fd);
    EXPECT_EQ(fds.out_fd, line.door_fd);
    line.send("unread by anyone");
    line.hang_up();
    EXPECT_TRUE(pc_test::wait_until([] { return !carrier(COM1); }));
    EXPECT_EQ(pc::uart_rx_backlog(1), 0u);
    pc::line_back_from_child(1);
}

}  // namespace
