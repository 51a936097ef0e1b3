// The CPU interrupt flag of the virtual PC and the taking of interrupts.
#include "platform/pc/cpu.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/pc/pic.h"
#include "platform/pc/vectors.h"

namespace pc {
namespace {

CpuLock cpu_lock;
thread_local int cli_depth = 0;
std::atomic<uint32_t> thread_numbers{0};
thread_local uint32_t thread_number = 0;

uint32_t self() {
    if (thread_number == 0) thread_number = thread_numbers.fetch_add(1) + 1;
    return thread_number;
}
thread_local bool in_handler = false;

std::atomic<uint64_t> events{0};
std::atomic<int> waiters{0};
std::mutex wait_mutex;
std::condition_variable wait_cv;

// The master 8259 is programmed for vectors 0x08-0x0F, as the PC BIOS leaves it.
constexpr int IRQ_VECTOR_BASE = 0x08;

void take_pending_interrupts() {
    for (;;) {
        int irq = pic_next_deliverable();
        if (irq < 0) return;
        InterruptHandler handler = vector_locked(static_cast<uint8_t>(IRQ_VECTOR_BASE + irq));
        if (handler == nullptr) return;  // stays pending until a handler is installed
        pic_acknowledge(irq);
        in_handler = true;
        handler();
        in_handler = false;
        signal_event();
    }
}

}  // namespace

void CpuLock::lock() {
    uint32_t me = self();
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
        return;
    }
    for (int spin = 0;; ++spin) {
        uint32_t expected = 0;
        if (owner_.compare_exchange_weak(expected, me, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
            depth_ = 1;
            return;
        }
        if (spin < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            continue;
        }
        waiters_.fetch_add(1);
        uint32_t held = owner_.load();
        if (held != 0) owner_.wait(held);
        waiters_.fetch_sub(1);
    }
}

void CpuLock::unlock() {
    if (--depth_ > 0) return;
    owner_.store(0);
    if (waiters_.load() > 0) owner_.notify_one();
}

CpuLock& hardware_lock() { return cpu_lock; }

void disable_interrupts() {
    cpu_lock.lock();
    ++cli_depth;
}

void enable_interrupts() {
    if (cli_depth == 0) return;  // STI without CLI on this thread: nothing to release
    if (cli_depth == 1 && !in_handler) {
        cli_depth = 0;
        take_pending_interrupts();
    } else {
        --cli_depth;
    }
    cpu_lock.unlock();
}

void service_interrupts() {
    if (cli_depth == 0 && !in_handler) take_pending_interrupts();
}

uint64_t event_count() { return events.load(); }

void signal_event() {
    events.fetch_add(1);
    if (waiters.load() > 0) {
        std::lock_guard<std::mutex> g(wait_mutex);
        wait_cv.notify_all();
    }
}

void wait_event(uint64_t seen, double max_real_s) {
    std::unique_lock<std::mutex> l(wait_mutex);
    waiters.fetch_add(1);
    wait_cv.wait_for(l, std::chrono::duration<double>(max_real_s),
                     [&] { return events.load() != seen; });
    waiters.fetch_sub(1);
}

int waiting_threads() { return waiters.load(); }

}  // namespace pc
