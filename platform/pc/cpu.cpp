// SPDX-License-Identifier: Apache-2.0
// The CPU interrupt flag of the virtual PC and the taking of interrupts.
#include "platform/pc/cpu.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <vector>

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
// Each waiting thread sleeps in ppoll on an eventfd of its own, listed here while it waits;
// signal_event writes to every listed one. A descriptor rather than a condition variable, so
// that a signal ends the wait too (ppoll returns EINTR, where a condition wait just resumes).
std::mutex wait_mutex;
std::vector<int> waiting_fds;
thread_local int own_wait_fd = -1;
// Written by wake_from_signal, which a signal handler may call: polled by every wait.
int signal_wake_fd = -1;
std::once_flag signal_wake_once;

void drain(int fd) {
    uint64_t count;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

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

CpuLock& hardware_lock() {
    return cpu_lock;
}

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

uint64_t event_count() {
    return events.load();
}

void signal_event() {
    events.fetch_add(1);
    if (waiters.load() > 0) {
        std::lock_guard<std::mutex> g(wait_mutex);
        const uint64_t one = 1;
        for (int fd : waiting_fds) {
            ssize_t r = write(fd, &one, sizeof one);
            (void)r;  // a full counter already wakes the waiter
        }
    }
}

void wake_from_signal() {
    if (signal_wake_fd < 0) return;
    const uint64_t one = 1;
    const int saved = errno;  // a handler must leave errno as it found it
    ssize_t r = write(signal_wake_fd, &one, sizeof one);
    (void)r;
    errno = saved;
}

void prepare_signal_wake() {
    std::call_once(signal_wake_once,
                   [] { signal_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); });
}

void wait_event(uint64_t seen, double max_real_s) {
    prepare_signal_wake();
    if (own_wait_fd < 0) own_wait_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (own_wait_fd < 0) return;  // no descriptor: the caller looks at its condition again
    {
        std::lock_guard<std::mutex> g(wait_mutex);
        waiting_fds.push_back(own_wait_fd);
    }
    // Counted and listed before the count is looked at: an event after this look finds the
    // descriptor and writes to it, so none is slept through.
    waiters.fetch_add(1);
    if (events.load() == seen && max_real_s > 0) {
        const double bounded = std::isfinite(max_real_s) ? std::min(max_real_s, 1e9) : 1e9;
        timespec ts;
        ts.tv_sec = static_cast<time_t>(bounded);
        ts.tv_nsec = static_cast<long>((bounded - static_cast<double>(ts.tv_sec)) * 1e9);
        pollfd fds[2] = {{own_wait_fd, POLLIN, 0}, {signal_wake_fd, POLLIN, 0}};
        // A signal (EINTR) or a wake from one ends the wait: the caller looks at its flags.
        if (ppoll(fds, signal_wake_fd >= 0 ? 2 : 1, &ts, nullptr) > 0 && (fds[1].revents & POLLIN))
            drain(signal_wake_fd);
    }
    waiters.fetch_sub(1);
    {
        std::lock_guard<std::mutex> g(wait_mutex);
        waiting_fds.erase(std::find(waiting_fds.begin(), waiting_fds.end(), own_wait_fd));
    }
    drain(own_wait_fd);
}

int waiting_threads() {
    return waiters.load();
}

}  // namespace pc
