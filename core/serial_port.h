// SPDX-License-Identifier: Apache-2.0
// The interrupt-driven serial port driver (8250/16450 UART, 8259 interrupt controller).
#pragma once

#include <cstdint>

inline constexpr int RX_RING_SIZE = 1024;
inline constexpr int TX_RING_SIZE = 16;

// 0 ok, 1 port number not 1-4, 2 no UART at that address, 3 a port is already open.
int port_open(int port);
void port_close();
void port_put_char(uint8_t b);
void port_put_text(const char* text);
uint8_t port_get_char();
int port_rx_empty();
void port_flush_rx();
int port_carrier();
// 1 when the line itself has no carrier (a stop signal aside), looking for up to `max_real_s`
// real seconds: the device notices a hang-up on its own thread, a moment after the BBS may have
// sent a signal for it. 0 when the port is not open.
int port_line_dropped(double max_real_s);
// Sleeps until the receive ring holds a byte, the carrier is gone, `max_s` seconds of door time
// have passed, or a signal arrives (see pc::wait_event); returns at once when one already holds.
// The caller looks at what it waits for again: a return says only that something may have changed.
void port_wait_input(double max_s);
void port_raise_dtr();
void port_drop_dtr();

// The handler for the port's IRQ: serves every pending cause, then ends the interrupt.
void port_interrupt();
// The open port's number (1-4), 0 when the port is closed.
int port_number();

// Lending the caller's line to a child program (a transfer program drives the port itself):
// fills the descriptors the child gets as stdin and stdout and stops the UART reading the line
// until port_take_back_line. Returns false when no line is open.
bool port_lend_line(int& in_fd, int& out_fd);
void port_take_back_line();
// For a child started in remote mode after the line is gone: a descriptor on the null device, so
// that it reads and writes nothing rather than the door's own stdin and stdout. -1 on failure;
// the caller closes it.
int port_null_line();
