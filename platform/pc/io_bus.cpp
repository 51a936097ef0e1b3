// Port I/O dispatch by address over a short table of mapped ranges.
#include "platform/pc/io_bus.h"

#include <vector>

#include "platform/pc/cpu.h"
#include "platform/pc/machine.h"

namespace pc {
namespace {

struct IoRange {
    uint16_t first;
    uint16_t last;
    IoDevice* device;
};

std::vector<IoRange>& ranges() {
    static std::vector<IoRange> r;
    return r;
}

IoDevice* device_at(uint16_t port) {
    for (const IoRange& r : ranges())
        if (port >= r.first && port <= r.last) return r.device;
    return nullptr;
}

}  // namespace

void map_io(uint16_t first, uint16_t last, IoDevice* device) {
    std::lock_guard<std::recursive_mutex> g(hardware_lock());
    auto& r = ranges();
    for (auto it = r.begin(); it != r.end();) {
        if (it->first == first && it->last == last)
            it = r.erase(it);
        else
            ++it;
    }
    if (device != nullptr) r.push_back({first, last, device});
}

uint8_t io_in(uint16_t port) {
    ensure_machine();
    std::lock_guard<std::recursive_mutex> g(hardware_lock());
    IoDevice* d = device_at(port);
    uint8_t v = d != nullptr ? d->io_read(port) : 0xFF;
    service_interrupts();
    return v;
}

void io_out(uint16_t port, uint8_t value) {
    ensure_machine();
    std::lock_guard<std::recursive_mutex> g(hardware_lock());
    if (IoDevice* d = device_at(port)) d->io_write(port, value);
    service_interrupts();
}

}  // namespace pc
