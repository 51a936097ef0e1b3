// SPDX-License-Identifier: Apache-2.0
// The virtual PC's CPU interrupt flag: "interrupts disabled" is a lock the interrupt side also
// takes, so an interrupt handler and the program never interleave.
#pragma once

#include <atomic>
#include <cstdint>

namespace pc {

// CLI and STI. They nest (a recursive lock); interrupts that became pending while disabled are
// taken when the outermost enable_interrupts() runs, on the calling thread, as a CPU takes them
// at the instruction after STI.
void disable_interrupts();
void enable_interrupts();

class InterruptsOff {
  public:
    InterruptsOff() { disable_interrupts(); }
    ~InterruptsOff() { enable_interrupts(); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
};

// HLT, with a bound: waits until an interrupt has been taken or a device's modem lines changed
// since event_count() returned `seen`, at most `max_real_s` real seconds. Read the count before
// testing the condition waited for, so that no event slips in between. Never call it with
// interrupts disabled: no device could then interrupt. The thread sleeps in the kernel; a
// signal delivered to it, or wake_from_signal, also ends the wait, so that a caller which
// looks at a flag set by a signal handler sees it at once.
uint64_t event_count();
void wait_event(uint64_t seen, double max_real_s);
// Ends every wait_event now and the next one that begins before any ends. Safe to call from a
// signal handler (one write to a descriptor); the handler's flag is what the waiter then reads.
void wake_from_signal();
// Makes the descriptor wake_from_signal writes to; call before installing a handler that uses
// it (wait_event also makes it).
void prepare_signal_wake();
// Threads inside wait_event now (tests use it to see that a caller really blocks).
int waiting_threads();

// The interrupt lock: recursive, one compare-and-swap when free, a futex wait (after a short
// spin) when another thread holds it. Usable with std::lock_guard.
class CpuLock {
  public:
    void lock();
    void unlock();

  private:
    std::atomic<uint32_t> owner_{0};  // a thread's number, 0 when free
    int depth_ = 0;                   // changed by the owner only
    std::atomic<int> waiters_{0};
};

// For the devices. All virtual hardware state is guarded by the interrupt lock.
CpuLock& hardware_lock();
// With hardware_lock() held: takes every deliverable interrupt now, unless the holder has
// interrupts disabled or is itself an interrupt handler.
void service_interrupts();
// A device's input lines changed: wakes wait_event.
void signal_event();

}  // namespace pc
