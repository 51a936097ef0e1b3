// SPDX-License-Identifier: Apache-2.0
// The master 8259 interrupt controller of the virtual PC: command port 0x20 (end of interrupt,
// OCW3 register select), mask register 0x21. IRQ inputs are levels; several devices may drive
// one line (it is high while any of them does).
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint16_t PIC_COMMAND = 0x20;
inline constexpr uint16_t PIC_MASK = 0x21;
inline constexpr uint8_t PIC_EOI = 0x20;
// The mask a PC BIOS leaves: timer, keyboard, cascade and floppy on; IRQ 3, 4, 5 and 7 masked.
inline constexpr uint8_t PIC_MASK_AT_BOOT = 0xB8;

// With hardware_lock() held. `source` tells the devices sharing a line apart (0-31).
void pic_set_line(int irq, int source, bool high);
// The IRQ to take next (unmasked, line high, nothing of equal or higher priority in service),
// or -1.
int pic_next_deliverable();
void pic_acknowledge(int irq);  // the CPU took it: in service until an end of interrupt

uint8_t pic_read(uint16_t port);
void pic_write(uint16_t port, uint8_t value);
void reset_pic();

}  // namespace pc
