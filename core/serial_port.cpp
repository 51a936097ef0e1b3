// SPDX-License-Identifier: Apache-2.0
// The interrupt-driven serial port driver: a 1024-byte receive ring filled by the interrupt
// handler and a 16-byte transmit ring drained by it, on an 8250/16450 UART and the master 8259.
// It speaks to the hardware only through port I/O, the vector table and the interrupt flag.
#include "core/serial_port.h"

#include <atomic>
#include <chrono>

#include "platform/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/vectors.h"
#include "platform/stop_signal.h"

namespace {

struct PortEntry {
    uint16_t base;
    uint8_t vector;
    uint8_t irq;
};
constexpr PortEntry PORT_TABLE[4] = {
    {0x3F8, 0x0C, 4},
    {0x2F8, 0x0B, 3},
    {0x3E8, 0x0C, 4},
    {0x2E8, 0x0B, 3},
};

constexpr uint16_t PIC_COMMAND = 0x20, PIC_MASK = 0x21;
constexpr uint8_t PIC_EOI = 0x20;

constexpr uint8_t IER_RX = 0x01, IER_TX = 0x02;
constexpr uint8_t LSR_THRE = 0x20;
constexpr uint8_t MSR_CTS = 0x10, MSR_DCD = 0x80;
constexpr uint8_t MCR_DTR = 0x01;

// How long one wait for the handler or for clear-to-send may sleep before the condition is
// looked at again; the device wakes it sooner.
constexpr double WAIT_SLICE_S = 0.05;
// port_close lets the handler send what is still queued, for at most this long (door time).
constexpr double CLOSE_DRAIN_S = 2.0;

// Driver state. The handler writes the receive ring's write index and the transmit ring's read
// index; the program writes the other two; both change the counts, always with interrupts off.
// The counts are atomic only so that the program's plain tests may read them without the lock.
uint8_t port_is_open = 0;
int open_port = 0;
uint16_t reg_data, reg_ier, reg_iir, reg_lcr, reg_mcr, reg_lsr, reg_msr;
uint8_t vector_number;
uint8_t irq_mask_bit;

pc::InterruptHandler saved_vector;
uint8_t saved_ier, saved_mcr, saved_mask;

uint8_t rx_ring[RX_RING_SIZE];
int rx_write, rx_read;
std::atomic<int> rx_count;
uint8_t tx_ring[TX_RING_SIZE];
int tx_write, tx_read;
std::atomic<int> tx_count;

void reset_rings() {
    rx_write = rx_read = 0;
    rx_count = 0;
    tx_write = tx_read = 0;
    tx_count = 0;
}

bool carrier_present() {
    return (pc::io_in(reg_msr) & MSR_DCD) != 0;
}

}  // namespace

int port_open(int port) {
    if (port_is_open) return 3;
    if (port < 1 || port > 4) return 1;

    const PortEntry& e = PORT_TABLE[port - 1];
    reg_data = e.base;
    reg_ier = e.base + 1;
    reg_iir = e.base + 2;
    reg_lcr = e.base + 3;
    reg_mcr = e.base + 4;
    reg_lsr = e.base + 5;
    reg_msr = e.base + 6;
    vector_number = e.vector;
    irq_mask_bit = static_cast<uint8_t>(1u << e.irq);

    // A missing UART is found before the vector or the mask is touched.
    saved_ier = pc::io_in(reg_ier);
    pc::io_out(reg_ier, 0);
    pc::io_out(reg_ier, 0);
    if (pc::io_in(reg_ier) != 0) return 2;

    pc::disable_interrupts();
    saved_mask = pc::io_in(PIC_MASK);
    pc::io_out(PIC_MASK, saved_mask | irq_mask_bit);
    pc::enable_interrupts();

    reset_rings();

    saved_vector = pc::get_vector(vector_number);
    pc::set_vector(vector_number, port_interrupt);
    port_is_open = 1;
    open_port = port;

    // 8N1; the divisor stays as the BBS set it.
    pc::io_out(reg_lcr, 0x03);

    pc::disable_interrupts();
    saved_mcr = pc::io_in(reg_mcr);
    pc::io_out(reg_mcr, static_cast<uint8_t>((saved_mcr & 0x01) | 0x0A));
    pc::enable_interrupts();

    pc::io_out(reg_ier, IER_RX);

    pc::disable_interrupts();
    pc::io_out(PIC_MASK, pc::io_in(PIC_MASK) & static_cast<uint8_t>(~irq_mask_bit));
    pc::enable_interrupts();
    return 0;
}

void port_close() {
    if (!port_is_open) return;
    // What the program queued last (a goodbye, an error line) is sent before the port goes back.
    double start = door_clock::now_s();
    while (tx_count.load() > 0 && carrier_present() &&
           door_clock::now_s() - start < CLOSE_DRAIN_S) {
        uint64_t seen = pc::event_count();
        if (tx_count.load() == 0) break;
        pc::wait_event(seen, WAIT_SLICE_S);
    }

    pc::io_out(reg_mcr, saved_mcr);
    pc::io_out(reg_ier, saved_ier);
    pc::disable_interrupts();
    uint8_t mask = pc::io_in(PIC_MASK);
    mask = static_cast<uint8_t>((mask & ~irq_mask_bit) | (saved_mask & irq_mask_bit));
    pc::io_out(PIC_MASK, mask);
    pc::enable_interrupts();
    pc::set_vector(vector_number, saved_vector);
    port_is_open = 0;
    open_port = 0;
}

void port_put_char(uint8_t b) {
    if (!port_is_open) return;
    // Both waits end when the carrier is gone, so a dead line cannot hang the door; they sleep
    // until the device signals (an interrupt taken, a modem line changed).
    for (;;) {
        uint64_t seen = pc::event_count();
        if (tx_count.load() < TX_RING_SIZE) break;
        if (!carrier_present()) return;  // the ring cannot drain: the byte is lost with the line
        // A caller who stopped reading must not keep a door the BBS asked to end.
        if (stop_signal::pending() != 0) return;
        pc::wait_event(seen, WAIT_SLICE_S);
    }
    for (;;) {
        uint64_t seen = pc::event_count();
        uint8_t msr = pc::io_in(reg_msr);
        if ((msr & MSR_CTS) || !(msr & MSR_DCD)) break;
        if (stop_signal::pending() != 0) return;
        pc::wait_event(seen, WAIT_SLICE_S);
    }

    pc::disable_interrupts();
    if (tx_count.load() < TX_RING_SIZE) {
        tx_ring[tx_write] = b;
        tx_write = (tx_write + 1) % TX_RING_SIZE;
        tx_count.fetch_add(1);
        pc::io_out(reg_ier, pc::io_in(reg_ier) | IER_TX);
    }
    pc::enable_interrupts();
}

void port_put_text(const char* text) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) port_put_char(static_cast<uint8_t>(*p));
}

uint8_t port_get_char() {
    if (!port_is_open || rx_count.load() == 0) return 0;
    pc::disable_interrupts();
    uint8_t b = rx_ring[rx_read];
    rx_read = (rx_read + 1) % RX_RING_SIZE;
    rx_count.fetch_sub(1);
    pc::enable_interrupts();
    return b;
}

int port_rx_empty() {
    return (!port_is_open || rx_count.load() == 0) ? 1 : 0;
}

void port_flush_rx() {
    if (!port_is_open) return;
    pc::disable_interrupts();
    rx_write = rx_read = 0;
    rx_count = 0;
    pc::enable_interrupts();
}

// A stop signal from the BBS reads as a lost carrier, so every hang-up path also serves it.
int port_carrier() {
    return (port_is_open && carrier_present() && stop_signal::pending() == 0) ? 1 : 0;
}

int port_line_dropped(double max_real_s) {
    if (!port_is_open) return 0;
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        const uint64_t seen = pc::event_count();
        if (!carrier_present()) return 1;
        const double left =
            max_real_s -
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (left <= 0) return 0;
        pc::wait_event(seen, left);
    }
}

void port_wait_input(double max_s) {
    // The count first: a byte or a carrier change after the look below still ends the wait.
    const uint64_t seen = pc::event_count();
    if (!port_is_open || rx_count.load() > 0 || !carrier_present() || !(max_s > 0)) return;
    pc::wait_event(seen, max_s * door_clock::time_scale());
}

void port_raise_dtr() {
    if (!port_is_open) return;
    pc::disable_interrupts();
    pc::io_out(reg_mcr, pc::io_in(reg_mcr) | MCR_DTR);
    pc::enable_interrupts();
}

void port_drop_dtr() {
    if (!port_is_open) return;
    pc::disable_interrupts();
    pc::io_out(reg_mcr, pc::io_in(reg_mcr) & static_cast<uint8_t>(~MCR_DTR));
    pc::enable_interrupts();
}

int port_number() {
    return open_port;
}

// Runs with interrupts disabled, on whichever side took the interrupt.
void port_interrupt() {
    for (;;) {
        uint8_t iir = pc::io_in(reg_iir);
        if (iir & 0x01) break;  // nothing pending
        switch (iir & 0x07) {
            case 0x00:  // modem status change
                pc::io_in(reg_msr);
                break;
            case 0x02:  // transmitter empty
                if (tx_count.load() == 0) {
                    pc::io_out(reg_ier, pc::io_in(reg_ier) & static_cast<uint8_t>(~IER_TX));
                } else if (pc::io_in(reg_lsr) & LSR_THRE) {
                    pc::io_out(reg_data, tx_ring[tx_read]);
                    tx_read = (tx_read + 1) % TX_RING_SIZE;
                    tx_count.fetch_sub(1);
                }
                break;
            case 0x04: {  // received data
                uint8_t b = pc::io_in(reg_data);
                if (rx_count.load() < RX_RING_SIZE) {
                    rx_ring[rx_write] = b;
                    rx_write = (rx_write + 1) % RX_RING_SIZE;
                    rx_count.fetch_add(1);
                }
                break;
            }
            case 0x06:  // line status: receive error or break
                pc::io_in(reg_lsr);
                break;
            default:
                break;
        }
    }
    pc::io_out(PIC_COMMAND, PIC_EOI);
}
