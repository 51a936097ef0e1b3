// SPDX-License-Identifier: Apache-2.0
// The master 8259: mask, in-service register, level-sensitive request lines, end of interrupt.
#include "platform/pc/pic.h"

namespace pc {
namespace {

uint8_t mask = PIC_MASK_AT_BOOT;
uint8_t in_service = 0;
uint32_t line_sources[8];  // bit per device holding the line high
bool read_isr = false;     // OCW3: command-port reads give ISR instead of IRR

uint8_t irr = 0;  // lines high now, kept with line_sources

uint8_t request_lines() {
    return irr;
}

}  // namespace

void pic_set_line(int irq, int source, bool high) {
    if (irq < 0 || irq > 7) return;
    if (high)
        line_sources[irq] |= 1u << source;
    else
        line_sources[irq] &= ~(1u << source);
    if (line_sources[irq] != 0)
        irr |= static_cast<uint8_t>(1u << irq);
    else
        irr &= static_cast<uint8_t>(~(1u << irq));
}

int pic_next_deliverable() {
    if ((irr & ~mask) == 0) return -1;  // the common case, cheaply
    for (int i = 0; i < 8; ++i) {
        uint8_t bit = static_cast<uint8_t>(1u << i);
        if (in_service & bit) return -1;  // fixed priority: IRQ 0 highest
        if ((irr & bit) && !(mask & bit)) return i;
    }
    return -1;
}

void pic_acknowledge(int irq) {
    in_service |= static_cast<uint8_t>(1u << irq);
}

uint8_t pic_read(uint16_t port) {
    if (port == PIC_MASK) return mask;
    return read_isr ? in_service : request_lines();
}

void pic_write(uint16_t port, uint8_t value) {
    if (port == PIC_MASK) {
        mask = value;
        return;
    }
    if (value == PIC_EOI) {  // non-specific: the highest-priority IRQ in service
        for (int i = 0; i < 8; ++i) {
            if (in_service & (1u << i)) {
                in_service &= static_cast<uint8_t>(~(1u << i));
                break;
            }
        }
    } else if ((value & 0xF8) == 0x60) {  // specific end of interrupt
        in_service &= static_cast<uint8_t>(~(1u << (value & 7)));
    } else if ((value & 0x18) == 0x08) {  // OCW3
        if (value & 0x02) read_isr = (value & 0x01) != 0;
    }
    // Initialisation words are accepted and ignored: the controller stays in PC mode.
}

void reset_pic() {
    mask = PIC_MASK_AT_BOOT;
    in_service = 0;
    read_isr = false;
    irr = 0;
    for (auto& s : line_sources) s = 0;
}

}  // namespace pc
