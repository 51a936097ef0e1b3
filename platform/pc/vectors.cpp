// SPDX-License-Identifier: Apache-2.0
// The interrupt vector table: 256 handlers, guarded by the interrupt lock.
#include "platform/pc/vectors.h"

#include "platform/pc/cpu.h"

namespace pc {
namespace {
InterruptHandler table[256];
}

InterruptHandler vector_locked(uint8_t number) {
    return table[number];
}

InterruptHandler get_vector(uint8_t number) {
    std::lock_guard<CpuLock> g(hardware_lock());
    return table[number];
}

void set_vector(uint8_t number, InterruptHandler handler) {
    std::lock_guard<CpuLock> g(hardware_lock());
    table[number] = handler;
    service_interrupts();  // a pending interrupt may now have somewhere to go
}

void reset_vectors() {
    std::lock_guard<CpuLock> g(hardware_lock());
    for (auto& v : table) v = nullptr;
}

}  // namespace pc
