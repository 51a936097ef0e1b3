// SPDX-License-Identifier: Apache-2.0
// Port I/O of the virtual PC: IN and OUT by address, dispatched to the device mapped there. An
// address where nothing answers reads 0xFF (the floating bus) and ignores writes.
#pragma once

#include <cstdint>

namespace pc {

uint8_t io_in(uint16_t port);
void io_out(uint16_t port, uint8_t value);

// A device on the bus. Its handlers run with hardware_lock() held.
class IoDevice {
  public:
    virtual ~IoDevice() = default;
    virtual uint8_t io_read(uint16_t port) = 0;
    virtual void io_write(uint16_t port, uint8_t value) = 0;
};

// Maps [first, last] to `device` (replacing what was there); nullptr unmaps.
void map_io(uint16_t first, uint16_t last, IoDevice* device);

}  // namespace pc
