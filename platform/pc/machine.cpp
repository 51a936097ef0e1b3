// SPDX-License-Identifier: Apache-2.0
// The virtual PC: the interrupt controller and the four COM slots on the I/O bus.
#include "platform/pc/machine.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/pic.h"
#include "platform/pc/vectors.h"

namespace pc {
namespace {

class PicDevice : public IoDevice {
  public:
    uint8_t io_read(uint16_t port) override { return pic_read(port); }
    void io_write(uint16_t port, uint8_t value) override { pic_write(port, value); }
};

// A COM address: the UART is made at the first access, if the line opens.
class ComSlot : public IoDevice {
  public:
    explicit ComSlot(int com) : com_(com) {}

    Uart* uart() {
        if (!probed_) {
            probed_ = true;
            if (auto line = open_line(com_)) uart_ = std::make_unique<Uart>(com_, std::move(line));
        }
        return uart_.get();
    }
    Uart* uart_if_present() const { return uart_.get(); }

    uint8_t io_read(uint16_t port) override {
        Uart* u = uart();
        return u != nullptr ? u->io_read(port) : 0xFF;
    }
    void io_write(uint16_t port, uint8_t value) override {
        if (Uart* u = uart()) u->io_write(port, value);
    }

    std::unique_ptr<Uart> unplug() {
        probed_ = false;
        return std::move(uart_);
    }

  private:
    int com_;
    bool probed_ = false;
    std::unique_ptr<Uart> uart_;
};

struct Machine {
    PicDevice pic;
    std::array<ComSlot, 4> com{ComSlot(1), ComSlot(2), ComSlot(3), ComSlot(4)};

    Machine() {
        map_io(PIC_COMMAND, PIC_MASK, &pic);
        for (std::size_t i = 1; i <= 4; ++i) map_io(COM_BASE[i], COM_BASE[i] + 7, &com[i - 1]);
    }
    // At exit the UARTs write out what is queued; they are destroyed without the lock held.
    ~Machine() { unplug_all(); }

    void unplug_all() {
        std::array<std::unique_ptr<Uart>, 4> gone;
        {
            std::lock_guard<CpuLock> g(hardware_lock());
            for (std::size_t i = 0; i < 4; ++i) gone[i] = com[i].unplug();
        }
    }
};

Machine& machine() {
    static Machine m;
    return m;
}

std::once_flag machine_once;
std::atomic<bool> machine_ready{false};

Uart* uart_of(int com) {
    if (com < 1 || com > 4) return nullptr;
    ensure_machine();
    std::lock_guard<CpuLock> g(hardware_lock());
    return machine().com[static_cast<std::size_t>(com - 1)].uart();
}

}  // namespace

void ensure_machine() {
    if (machine_ready.load(std::memory_order_acquire)) return;
    std::call_once(machine_once, [] { machine(); });
    machine_ready.store(true, std::memory_order_release);
}

bool line_for_child(int com, ChildLine& line) {
    Uart* u = uart_of(com);
    return u != nullptr && u->lend(line);
}

void line_back_from_child(int com) {
    if (Uart* u = uart_of(com)) u->take_back();
}

void reset_machine() {
    ensure_machine();
    machine().unplug_all();
    std::lock_guard<CpuLock> g(hardware_lock());
    reset_pic();
    reset_vectors();
}

std::size_t uart_rx_backlog(int com) {
    if (com < 1 || com > 4) return 0;
    ensure_machine();
    std::lock_guard<CpuLock> g(hardware_lock());
    Uart* u = machine().com[static_cast<std::size_t>(com - 1)].uart_if_present();
    return u != nullptr ? u->rx_backlog() : 0;
}

}  // namespace pc
