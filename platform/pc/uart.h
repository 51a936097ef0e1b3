// SPDX-License-Identifier: Apache-2.0
// A virtual 8250/16450 UART: the registers at base+0..7 (divisor latch while LCR bit 7 is set),
// one set of pending interrupt causes from which the identification register and the IRQ line
// are derived (the line gated by OUT2, the controller told only on a change), modem-status
// deltas, loopback. Its far side is a Line, served by the device's own thread, which also takes
// the interrupts the line causes, as hardware would.
//
// Transmit: a byte written to the data register goes at once into a line buffer, so the holding
// register is free again and the program's whole queue drains in one interrupt; the device
// thread writes the buffer out in large writes. Only when that buffer is full (the line is slower
// than the door) does the holding register stay busy, and the transmitter-empty interrupt comes
// when the line has taken bytes. Receive: bytes read from the line wait in a buffer and enter
// the receive register one at a time as the program reads it, so nothing is overrun.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pc/io_bus.h"
#include "platform/pc/line.h"

namespace pc {

inline constexpr uint16_t COM_BASE[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr int COM_IRQ[5] = {0, 4, 3, 4, 3};

// Register offsets from the base.
inline constexpr uint16_t UART_DATA = 0, UART_IER = 1, UART_IIR = 2, UART_LCR = 3, UART_MCR = 4,
                          UART_LSR = 5, UART_MSR = 6, UART_SCRATCH = 7;

// The descriptors a child program gets as its stdin and stdout.
struct ChildLine {
    int in_fd = -1;
    int out_fd = -1;
};

class Uart : public IoDevice {
  public:
    Uart(int com, std::unique_ptr<Line> line);
    // Flushes what is queued for the line (for a bounded time) and stops the device thread. Do
    // not hold hardware_lock() while destroying a Uart.
    ~Uart() override;

    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t port, uint8_t value) override;

    // Stops reading the line (after writing out what is queued) and gives its descriptors,
    // blocking, for a child. False when the line is gone. Without hardware_lock() held.
    bool lend(ChildLine& line);
    void take_back();

    // Bytes read from the line that the program has not yet read from the data register (with
    // hardware_lock() held).
    std::size_t rx_backlog() const { return rx_.size() - rx_head_ + ((lsr_ & 1) ? 1 : 0); }

  private:
    uint8_t identify() const;
    void update_irq();
    uint8_t line_status() const;
    void transmit(uint8_t b);
    void feed_receiver();
    void receive(const uint8_t* b, std::size_t n);
    void set_modem_inputs(const ModemInputs& in);
    void refresh_modem_inputs();
    void line_lost();
    void wake();
    struct LineWait;
    LineWait plan_wait(bool write_now, bool batch_waiting, long batch_left_us, bool flushing) const;
    bool write_to_line();
    void read_from_line(short events, const LineWait& w);
    void poll_modem_inputs();
    void run();
    void serve_requests(bool& flushing, std::chrono::steady_clock::time_point& flush_since);
    std::size_t tx_queued() const { return tx_tail_.load() - tx_head_.load(); }

    const int com_;
    const int irq_;
    const uint16_t base_;
    std::unique_ptr<Line> line_;
    bool line_up_ = true;  // written by the device thread only, with the lock held

    // Registers (guarded by hardware_lock()).
    uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, lsr_ = 0, msr_ = 0, scr_ = 0;
    uint16_t divisor_ = 1;
    bool thre_pending_ = false;
    std::atomic<bool> thr_full_{false};  // the holding register waits for room in tx_buf_
    uint8_t thr_ = 0;
    bool irq_out_ = false;
    ModemInputs line_inputs_;

    std::vector<uint8_t> rx_;
    std::size_t rx_head_ = 0;
    std::atomic<bool> rx_throttled_{false};

    // Bytes for the line: one producer (transmit, with the lock held), one consumer (the device
    // thread, without it), so output never contends for the interrupt lock. Free-running counts.
    static constexpr std::size_t TX_BUFFER_CAP = 4096;
    uint8_t tx_buf_[TX_BUFFER_CAP];
    std::atomic<std::size_t> tx_head_{0}, tx_tail_{0};

    // Device thread.
    int wake_fd_ = -1;
    std::atomic<bool> idle_{false};  // in a wait that only the wake descriptor ends
    std::atomic<bool> stop_{false};
    std::atomic<bool> controls_dirty_{false};
    std::atomic<bool> pause_requested_{false};
    std::atomic<bool> paused_{false};
    std::mutex pause_mutex_;
    std::condition_variable pause_cv_;
    std::thread thread_;
};

}  // namespace pc
