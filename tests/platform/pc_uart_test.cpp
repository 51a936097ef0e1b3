// SPDX-License-Identifier: Apache-2.0
// The virtual PC's UART, interrupt controller and interrupt delivery, driven through port I/O.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"
#include "platform/pc/vectors.h"
#include "tests/platform/pc_test_line.h"

namespace {

constexpr uint16_t COM1 = 0x3F8, COM3 = 0x3E8;
constexpr uint16_t IER = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7;

class UartTest : public ::testing::Test {
  protected:
    void TearDown() override { pc::reset_machine(); }
};

TEST_F(UartTest, ScratchAndDivisorLatch) {
    pc_test::SocketLine line(1);
    pc::io_out(COM1 + SCR, 0x5A);
    EXPECT_EQ(pc::io_in(COM1 + SCR), 0x5A);

    pc::io_out(COM1 + IER, 0x05);
    pc::io_out(COM1 + LCR, 0x83);  // divisor latch on: +0 and +1 are the divisor
    pc::io_out(COM1 + 0, 0x0C);
    pc::io_out(COM1 + 1, 0x00);
    EXPECT_EQ(pc::io_in(COM1 + 0), 0x0C);
    EXPECT_EQ(pc::io_in(COM1 + 1), 0x00);
    pc::io_out(COM1 + LCR, 0x03);
    EXPECT_EQ(pc::io_in(COM1 + IER), 0x05);  // the real IER was not overwritten
    EXPECT_EQ(pc::io_in(COM1 + LCR), 0x03);
    EXPECT_EQ(line.receive(1, 0.05), "");    // divisor writes sent nothing
    EXPECT_EQ(pc::io_in(COM1 + IIR), 0x01);  // nothing pending
}

TEST_F(UartTest, IdentificationFollowsPriorities) {
    pc_test::SocketLine line(1);
    pc::io_out(COM1 + IER, 0x0F);
    // Loopback with OUT2: DCD from OUT2, CTS and DSR from RTS and DTR (both off: deltas).
    pc::io_out(COM1 + MCR, 0x18);
    pc::io_out(COM1 + 0, 'A');            // loops back: received data and transmitter empty
    pc::io_out(COM1 + LCR, 0x03 | 0x40);  // break loops back: line status
    pc::io_out(COM1 + LCR, 0x03);

    struct Step {
        uint8_t iir;
        uint16_t acknowledge;  // the register whose read clears that cause
    };
    static const Step steps[] = {
        {0x06, LSR},
        {0x04, 0},
        {0x02, IIR},
        {0x00, MSR},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(pc::io_in(COM1 + IIR), s.iir);
        if (s.acknowledge == 0)
            EXPECT_EQ(pc::io_in(COM1), 'A');
        else if (s.acknowledge != IIR)
            pc::io_in(COM1 + s.acknowledge);
    }
    EXPECT_EQ(pc::io_in(COM1 + IIR), 0x01);
    EXPECT_EQ(line.receive(1, 0.05), "");  // loopback keeps bytes off the line
}

TEST_F(UartTest, Out2GatesTheIrqLine) {
    pc_test::SocketLine line(1);
    auto irq4_requested = [] { return (pc::io_in(0x20) & 0x10) != 0; };  // IRR (OCW3 default)
    pc::io_out(COM1 + MCR, 0x03);                                        // DTR, RTS, no OUT2
    pc::io_out(COM1 + IER, 0x01);
    line.send("x");
    ASSERT_TRUE(pc_test::wait_until([] { return (pc::io_in(COM1 + LSR) & 0x01) != 0; }));
    EXPECT_EQ(pc::io_in(COM1 + IIR), 0x04);  // pending inside the UART...
    EXPECT_FALSE(irq4_requested());          // ...but not on the bus
    pc::io_out(COM1 + MCR, 0x0B);
    EXPECT_TRUE(irq4_requested());
    EXPECT_EQ(pc::io_in(COM1), 'x');
    EXPECT_FALSE(irq4_requested());
}

TEST_F(UartTest, CarrierDropSetsDeltasUntilRead) {
    pc_test::SocketLine line(1);
    EXPECT_EQ(pc::io_in(COM1 + MSR), 0xB0);  // DCD, DSR, CTS, no deltas at power-on
    line.hang_up();
    uint8_t msr = 0;
    ASSERT_TRUE(pc_test::wait_until([&] {
        msr = pc::io_in(COM1 + MSR);
        return (msr & 0x80) == 0;
    }));
    EXPECT_EQ(msr, 0x1A);  // CTS stays on (a socket has none), DSR and DCD dropped with deltas
    EXPECT_EQ(pc::io_in(COM1 + MSR), 0x10);  // the read cleared the deltas
}

// A minimal handler like a driver's: takes every received byte, then ends the interrupt.
std::string handled;
std::atomic<int> handler_calls{0};
std::thread::id handler_thread;
bool handler_sends_eoi = true;

void test_handler() {
    ++handler_calls;
    handler_thread = std::this_thread::get_id();
    while (!(pc::io_in(COM1 + IIR) & 0x01)) handled += static_cast<char>(pc::io_in(COM1));
    if (handler_sends_eoi) pc::io_out(0x20, 0x20);
}

class InterruptTest : public UartTest {
  protected:
    void SetUp() override {
        handled.clear();
        handler_calls = 0;
        handler_sends_eoi = true;
        pc::set_vector(0x0C, test_handler);
        pc::io_out(COM1 + MCR, 0x0B);
        pc::io_out(COM1 + IER, 0x01);
    }
    void unmask_irq4() { pc::io_out(0x21, pc::io_in(0x21) & ~0x10); }
    pc_test::SocketLine line{1};
};

TEST_F(InterruptTest, DeviceThreadRunsTheHandler) {
    unmask_irq4();
    line.send("hi");
    ASSERT_TRUE(pc_test::wait_until([] {
        pc::InterruptsOff off;
        return handled == "hi";
    }));
    EXPECT_NE(handler_thread, std::this_thread::get_id());
}

TEST_F(InterruptTest, NotTakenWhileMaskedOrDisabled) {
    line.send("a");  // IRQ 4 still masked as at boot
    ASSERT_TRUE(pc_test::wait_until([] { return (pc::io_in(0x20) & 0x10) != 0; }));
    EXPECT_EQ(handler_calls, 0);

    pc::disable_interrupts();
    unmask_irq4();
    EXPECT_EQ(handler_calls, 0);  // pending while interrupts are off
    pc::enable_interrupts();      // taken at once, by this thread
    EXPECT_EQ(handler_calls, 1);
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
    EXPECT_EQ(handled, "a");
}

TEST_F(InterruptTest, NothingMoreUntilEndOfInterrupt) {
    handler_sends_eoi = false;
    unmask_irq4();
    line.send("1");
    ASSERT_TRUE(pc_test::wait_until([] { return handler_calls.load() == 1; }));
    pc::io_out(0x20, 0x0B);  // OCW3: read the in-service register
    EXPECT_EQ(pc::io_in(0x20) & 0x10, 0x10);
    line.send("2");
    ASSERT_TRUE(pc_test::wait_until([] { return (pc::io_in(COM1 + LSR) & 0x01) != 0; }));
    EXPECT_EQ(handler_calls, 1);
    handler_sends_eoi = true;
    pc::io_out(0x20, 0x20);
    EXPECT_EQ(handler_calls, 2);
    pc::io_out(0x20, 0x0B);
    EXPECT_EQ(pc::io_in(0x20) & 0x10, 0);
    pc::InterruptsOff off;
    EXPECT_EQ(handled, "12");
}

TEST_F(InterruptTest, SharedLineStaysUpWhileEitherUartRaisesIt) {
    pc_test::SocketLine com3(3);
    pc::io_out(COM3 + MCR, 0x0B);
    pc::io_out(COM3 + IER, 0x01);
    com3.send("z");
    ASSERT_TRUE(pc_test::wait_until([] { return (pc::io_in(COM3 + LSR) & 0x01) != 0; }));
    line.send("y");
    ASSERT_TRUE(pc_test::wait_until([] { return (pc::io_in(COM1 + LSR) & 0x01) != 0; }));
    EXPECT_EQ(pc::io_in(COM1), 'y');
    EXPECT_EQ(pc::io_in(0x20) & 0x10, 0x10);  // COM3 still holds IRQ 4 up
    EXPECT_EQ(pc::io_in(COM3), 'z');
    EXPECT_EQ(pc::io_in(0x20) & 0x10, 0);
}

}  // namespace
