// SPDX-License-Identifier: Apache-2.0
// Port I/O dispatch by address: a map from every port address to the device mapped there.
#include "platform/pc/io_bus.h"

#include <mutex>

#include "platform/pc/cpu.h"
#include "platform/pc/machine.h"

namespace pc {
namespace {

constexpr int MAX_DEVICES = 16;
IoDevice* devices[MAX_DEVICES];  // slot 0 stays empty: "nothing answers"
uint8_t device_of_port[65536];

}  // namespace

void map_io(uint16_t first, uint16_t last, IoDevice* device) {
    std::lock_guard<CpuLock> g(hardware_lock());
    uint8_t slot = 0;
    if (device != nullptr) {
        for (uint8_t i = 1; i < MAX_DEVICES && slot == 0; ++i)
            if (devices[i] == device || devices[i] == nullptr) slot = i;
        if (slot == 0) return;  // the bus is full
        devices[slot] = device;
    }
    for (uint32_t p = first; p <= last; ++p) device_of_port[p] = slot;
}

uint8_t io_in(uint16_t port) {
    ensure_machine();
    std::lock_guard<CpuLock> g(hardware_lock());
    IoDevice* d = devices[device_of_port[port]];
    uint8_t v = d != nullptr ? d->io_read(port) : 0xFF;
    service_interrupts();
    return v;
}

void io_out(uint16_t port, uint8_t value) {
    ensure_machine();
    std::lock_guard<CpuLock> g(hardware_lock());
    if (IoDevice* d = devices[device_of_port[port]]) d->io_write(port, value);
    service_interrupts();
}

}  // namespace pc
