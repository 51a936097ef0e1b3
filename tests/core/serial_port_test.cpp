// SPDX-License-Identifier: Apache-2.0
// The serial port driver on the virtual PC, with a socket pair as the caller's line.
#include "core/serial_port.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"
#include "platform/pc/vectors.h"
#include "tests/platform/pc_test_line.h"

namespace {

// One row for each COM port: the base I/O address of its UART, the interrupt vector and the IRQ.
// The vector is the IRQ plus 8, so IRQ 4 gives 0x0C. Ports 1 and 3 share a vector and an IRQ, as
// do 2 and 4; only the base address tells them apart.
struct PortCase {
    int port;
    uint16_t base;
    uint8_t vector;
    uint8_t irq;
};
const PortCase PORTS[] = {
    {1, 0x3F8, 0x0C, 4}, {2, 0x2F8, 0x0B, 3}, {3, 0x3E8, 0x0C, 4}, {4, 0x2E8, 0x0B, 3}};

// Only its address matters: it stands for a handler installed before the driver, so a test can see
// that a failed open leaves it in place and that close puts it back.
void earlier_handler() {}

class SerialPortTest : public ::testing::Test {
  protected:
    // The port is closed while the virtual PC still holds the registers and vectors that close
    // restores; the reset comes after. Tests that closed the port themselves get here too, so a
    // second close must do no harm.
    void TearDown() override {
        port_close();
        pc::reset_machine();
    }
    // Reads the interrupt controller's mask, where a set bit holds its IRQ off. The 0xB8 expected
    // before an open is 10111000 in binary: IRQ 3 and 4, the two the ports use, start out masked.
    uint8_t mask() { return pc::io_in(0x21); }
    // Waits until the UART has handed every byte of the line to the handler.
    bool line_drained(const pc_test::SocketLine& line, int com = 1) {
        return pc_test::wait_until([&] {
            // A byte passes through the socket buffer and then the UART's backlog. Both must be
            // empty: the socket alone would miss bytes the UART has read but not yet handed on.
            int unread = 0;
            ioctl_unread(line.door_fd, unread);
            return unread == 0 && pc::uart_rx_backlog(com) == 0;
        });
    }
    static void ioctl_unread(int fd, int& n) {
        n = 0;
        ::ioctl(fd, FIONREAD, &n);
    }
};

TEST_F(SerialPortTest, BadPortNumbersTouchNothing) {
    // A working line stands behind COM1, so a refusal can only come from the number asked for.
    pc_test::SocketLine line(1);
    const int bad[] = {0, 5, -1, 100};
    for (int p : bad) {
        EXPECT_EQ(port_open(p), 1) << p;
        EXPECT_EQ(mask(), 0xB8);
        EXPECT_EQ(pc::get_vector(0x0C), nullptr);
        EXPECT_EQ(pc::get_vector(0x0B), nullptr);
        EXPECT_EQ(port_number(), 0);
    }
}

TEST_F(SerialPortTest, NoUartTouchesNeitherVectorNorMask) {
    const char* settings[] = {"none", "/nonexistent/ttyS7", "fd:987"};
    for (const char* s : settings) {
        pc_test::set_line(2, s);
        // Set again on each pass, because the reset at the end of the pass before gave a new
        // machine.
        pc::set_vector(0x0B, earlier_handler);
        EXPECT_EQ(port_open(2), 2) << s;
        EXPECT_EQ(pc::get_vector(0x0B), earlier_handler);
        EXPECT_EQ(mask(), 0xB8);
        // Every operation on the closed port is harmless.
        port_put_text("lost");
        EXPECT_EQ(port_get_char(), 0);
        EXPECT_EQ(port_rx_empty(), 1);
        EXPECT_EQ(port_carrier(), 0);
        port_raise_dtr();
        port_close();
        pc::reset_machine();
    }
}

TEST_F(SerialPortTest, SecondOpenIsRefused) {
    pc_test::SocketLine one(1), two(2);
    ASSERT_EQ(port_open(1), 0);
    EXPECT_EQ(port_open(1), 3);
    EXPECT_EQ(port_open(2), 3);
    EXPECT_EQ(port_open(9), 3);  // "already open" is told before the number is looked at
    EXPECT_EQ(port_number(), 1);
}

TEST_F(SerialPortTest, PortTableVectorsAndIrqs) {
    for (const PortCase& c : PORTS) {
        pc_test::SocketLine line(c.port);
        ASSERT_EQ(port_open(c.port), 0) << c.port;
        EXPECT_EQ(pc::get_vector(c.vector), port_interrupt);
        EXPECT_EQ(mask() & (1 << c.irq), 0);
        EXPECT_EQ(pc::io_in(c.base + 1), 0x01);  // receive interrupts only
        EXPECT_EQ(pc::io_in(c.base + 3), 0x03);  // 8N1
        // 0x0B is DTR (1), RTS (2) and OUT2 (8). On a PC, OUT2 lets the UART's interrupt through
        // to the controller; without it no received byte would reach the handler.
        EXPECT_EQ(pc::io_in(c.base + 4), 0x0B);  // DTR kept, RTS and OUT2 on
        EXPECT_EQ(port_carrier(), 1);
        line.send("k");
        ASSERT_TRUE(pc_test::wait_until([] { return port_rx_empty() == 0; }));
        EXPECT_EQ(port_get_char(), 'k');
        port_close();
        EXPECT_EQ(pc::get_vector(c.vector), nullptr);
        EXPECT_EQ(mask(), 0xB8);
        pc::reset_machine();
    }
}

TEST_F(SerialPortTest, CloseRestoresWhatOpenFoundAndKeepsOtherMaskBits) {
    pc_test::SocketLine line(1);
    pc::set_vector(0x0C, earlier_handler);
    pc::io_out(0x3F8 + 1, 0x08);  // as the BBS left it: modem-status interrupts
    pc::io_out(0x3F8 + 4, 0x0F);  // OUT1 set as well
    ASSERT_EQ(port_open(1), 0);
    EXPECT_EQ(pc::io_in(0x3F8 + 4), 0x0B);
    {
        pc::InterruptsOff off;  // someone else changes IRQ 0 and 7 meanwhile
        // 0xB8 ^ 0x81 is 0x39: IRQ 0 becomes masked and IRQ 7 open. Close must put back the IRQ 4
        // bit alone; writing back the whole byte found at open would undo this change.
        pc::io_out(0x21, pc::io_in(0x21) ^ 0x81);
    }
    port_drop_dtr();
    EXPECT_EQ(pc::io_in(0x3F8 + 4), 0x0A);
    port_close();
    EXPECT_EQ(pc::get_vector(0x0C), earlier_handler);
    EXPECT_EQ(pc::io_in(0x3F8 + 1), 0x08);
    EXPECT_EQ(pc::io_in(0x3F8 + 4), 0x0F);
    EXPECT_EQ(mask(), 0xB8 ^ 0x81);  // IRQ 4 masked again as found, the other bits as changed
}

TEST_F(SerialPortTest, RingDropsThe1025thUnreadByteAndStoresAgainAfterATake) {
    pc_test::SocketLine line(1);
    ASSERT_EQ(port_open(1), 0);
    std::string sent;
    // One byte more than the ring holds. With 1024 places the last byte has index 1024, and 1024 %
    // 26 = 10 makes it 'k'. A full ring drops the new byte and keeps the oldest, so reading still
    // starts with 'a'.
    for (int i = 0; i < RX_RING_SIZE + 1; ++i) sent += static_cast<char>('a' + i % 26);
    line.send(sent);
    // Needed before the first take: a take that came too early would free a place for the last
    // byte, and nothing would be dropped.
    ASSERT_TRUE(line_drained(line));
    EXPECT_EQ(port_get_char(), 'a');
    line.send("#");
    ASSERT_TRUE(line_drained(line));
    std::string got;
    while (!port_rx_empty()) got += static_cast<char>(port_get_char());
    EXPECT_EQ(got, sent.substr(1, RX_RING_SIZE - 1) + "#");
}

TEST_F(SerialPortTest, SeventeenthByteWaitsUntilTheHandlerSendsOne) {
    pc_test::SocketLine line(1);
    ASSERT_EQ(port_open(1), 0);
    {
        pc::InterruptsOff off;  // hold the handler off: the ring fills
        // Bit 4 masks COM1's IRQ, so nothing leaves the transmit ring: sixteen puts fill it and
        // the seventeenth has to wait.
        pc::io_out(0x21, pc::io_in(0x21) | 0x10);
    }
    const std::string bytes = "0123456789abcdefg";
    for (int i = 0; i < TX_RING_SIZE; ++i) port_put_char(static_cast<uint8_t>(bytes[i]));
    std::atomic<bool> sent17{false};
    std::thread putter([&] {
        port_put_char(static_cast<uint8_t>(bytes[16]));
        sent17 = true;
    });
    // Only once the thread is known to be waiting does the check of sent17 mean something; before
    // that it might not have reached the put.
    ASSERT_TRUE(pc_test::wait_until([] { return pc::waiting_threads() >= 1; }));
    EXPECT_FALSE(sent17);
    EXPECT_EQ(line.receive(1, 0.05), "");
    {
        pc::InterruptsOff off;
        pc::io_out(0x21, pc::io_in(0x21) & ~0x10);
    }
    putter.join();
    EXPECT_EQ(line.receive(17), bytes);
}

TEST_F(SerialPortTest, EmptyRingReadsZeroAndFlushDropsWaitingBytes) {
    pc_test::SocketLine line(1);
    ASSERT_EQ(port_open(1), 0);
    EXPECT_EQ(port_rx_empty(), 1);
    EXPECT_EQ(port_get_char(), 0);
    line.send("typed ahead");
    ASSERT_TRUE(line_drained(line));
    EXPECT_EQ(port_rx_empty(), 0);
    port_flush_rx();
    EXPECT_EQ(port_rx_empty(), 1);
    EXPECT_EQ(port_get_char(), 0);
}

TEST_F(SerialPortTest, EverythingReachesASlowCallerInOrder) {
    pc_test::SocketLine line(1);
    int small = 4096;
    setsockopt(line.door_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ASSERT_EQ(port_open(1), 0);
    std::string text;
    // The pattern repeats every 251 bytes, a prime, so two neighbouring blocks of 16 or 4096 bytes
    // differ and a swap would show.
    for (int i = 0; i < 300000; ++i) text += static_cast<char>(i * 7 % 251);
    std::string got;
    // The caller reads while the door writes: the text is far larger than the small send buffer,
    // so without a reader the puts would block.
    std::thread caller([&] { got = line.receive(text.size(), 60); });
    for (char c : text) port_put_char(static_cast<uint8_t>(c));
    port_close();  // what is still queued goes out first
    caller.join();
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
}

TEST_F(SerialPortTest, DeadLineDoesNotHangOutput) {
    pc_test::SocketLine line(1);
    ASSERT_EQ(port_open(1), 0);
    std::atomic<bool> done{false};
    std::thread door([&] {
        for (int i = 0; i < (1 << 20); ++i) port_put_char('x');  // far more than the line holds
        done = true;
    });
    // Nobody reads the line, so the puts stall in the end. The hang-up comes only then, which
    // shows that it frees a put already waiting and that the remaining ones return too; otherwise
    // the join would never end.
    ASSERT_TRUE(pc_test::wait_until([] { return pc::waiting_threads() >= 1; }, 60));
    line.hang_up();
    door.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(port_carrier(), 0);
}

TEST_F(SerialPortTest, DtrDropHangsUpAfterTheGoodbye) {
    pc_test::SocketLine line(1);
    ASSERT_EQ(port_open(1), 0);
    port_raise_dtr();
    port_put_text("Dropping Carrier\r\n");
    // The first drop must let the 18 queued bytes out before it ends the line, and the repeats
    // must not cut them short.
    for (int i = 0; i < 100; ++i) port_drop_dtr();
    EXPECT_EQ(line.receive(18), "Dropping Carrier\r\n");
    EXPECT_TRUE(line.sees_end());
    EXPECT_TRUE(pc_test::wait_until([] { return port_carrier() == 0; }));
}

TEST_F(SerialPortTest, LentLineGoesBackToTheDriver) {
    pc_test::SocketLine line(1);
    ASSERT_EQ(port_open(1), 0);
    int in = -1, out = -1;
    // While the line is lent the UART must not read from it, or it could take the 'z' before recv
    // does.
    ASSERT_TRUE(port_lend_line(in, out));
    EXPECT_EQ(in, line.door_fd);
    line.send("z");
    char c = 0;
    EXPECT_EQ(recv(in, &c, 1, 0), 1);  // the child's read, not the UART's
    EXPECT_EQ(c, 'z');
    port_take_back_line();
    line.send("y");
    ASSERT_TRUE(pc_test::wait_until([] { return port_rx_empty() == 0; }));
    EXPECT_EQ(port_get_char(), 'y');
    port_close();
    EXPECT_FALSE(port_lend_line(in, out));
}

}  // namespace

namespace {

// A waiting thread must be woken by what it waits for, not find it on a timer: every wait here
// is bounded far beyond what the test allows itself, so a wait that slept through its event
// would fail on the elapsed time.
class PortWaitTest : public SerialPortTest {
  protected:
    // At scale 1 a 600-second wait takes 600 real seconds, ten times the 60 the tests allow, so a
    // missed wake-up cannot pass.
    void SetUp() override { door_clock::set_time_scale(1); }
    void TearDown() override {
        SerialPortTest::TearDown();
        door_clock::set_time_scale(0);
    }
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST_F(PortWaitTest, IdleWaitSleepsUntilAByteComes) {
    pc_test::SocketLine line(1);
    ASSERT_EQ(port_open(1), 0);
    std::atomic<bool> woke{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread door([&] {
        while (port_rx_empty()) port_wait_input(600);
        woke = true;
    });
    // Makes sure the thread is already asleep, so that the byte has to wake it.
    ASSERT_TRUE(pc_test::wait_until([] { return pc::waiting_threads() >= 1; }));
    EXPECT_FALSE(woke);
    line.send("k");
    door.join();
    EXPECT_TRUE(woke);
    EXPECT_LT(seconds_since(start), 60.0);
    EXPECT_EQ(port_get_char(), 'k');
}

TEST_F(PortWaitTest, IdleWaitEndsWhenTheCallerHangsUp) {
    pc_test::SocketLine line(1);
    ASSERT_EQ(port_open(1), 0);
    const auto start = std::chrono::steady_clock::now();
    // The loop needs the carrier check: a hang-up leaves the ring empty, so with port_rx_empty
    // alone the thread would go back to waiting.
    std::thread door([&] {
        while (port_rx_empty() && port_carrier()) port_wait_input(600);
    });
    ASSERT_TRUE(pc_test::wait_until([] { return pc::waiting_threads() >= 1; }));
    line.hang_up();
    door.join();
    EXPECT_LT(seconds_since(start), 60.0);
    EXPECT_EQ(port_carrier(), 0);
}

TEST_F(PortWaitTest, WaitReturnsAtOnceWhenAByteOrNoCarrierIsThere) {
    pc_test::SocketLine line(1);
    ASSERT_EQ(port_open(1), 0);
    line.send("x");
    ASSERT_TRUE(line_drained(line));
    const auto start = std::chrono::steady_clock::now();
    // The byte arrived before this wait began and no other follows, so the wait has to look at the
    // ring before it sleeps.
    port_wait_input(600);
    EXPECT_LT(seconds_since(start), 60.0);
    port_close();
    port_wait_input(600);  // a closed port has nothing to wait for
    EXPECT_LT(seconds_since(start), 60.0);
}

}  // namespace
