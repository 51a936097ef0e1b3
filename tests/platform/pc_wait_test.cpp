// SPDX-License-Identifier: Apache-2.0
// wait_event, the virtual PC's HLT: a signal ends it, as a signal ends a real sleep, so that a
// flag set by a handler is seen at once; wake_from_signal ends it from any thread's handler.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/pc/cpu.h"

namespace {

std::atomic<int> handled{0};
void note_signal(int) {
    handled.fetch_add(1);
}
void note_and_wake(int) {
    handled.fetch_add(1);
    pc::wake_from_signal();
}

// Installs `handler` for SIGUSR1 for the test's length; SA_RESTART as the door's handlers may
// use it: ppoll is never restarted.
class SignalHandler {
  public:
    explicit SignalHandler(void (*handler)(int)) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, &old_);
        handled = 0;
    }
    ~SignalHandler() { sigaction(SIGUSR1, &old_, nullptr); }

  private:
    struct sigaction old_ {};
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Yields until a thread is inside wait_event; the watcher itself never waits there.
bool someone_waits() {
    const auto start = std::chrono::steady_clock::now();
    while (pc::waiting_threads() < 1) {
        if (seconds_since(start) > 30) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(WaitEvent, ASignalToTheWaitingThreadEndsTheWait) {
    // The handler only counts: the wait ends because ppoll was interrupted. A signal that lands
    // just before the sleep begins is not seen by it, so the sender repeats until the wait ends.
    SignalHandler h(note_signal);
    const pthread_t waiter = pthread_self();
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        if (!someone_waits()) return;
        while (!returned.load()) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::yield();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    pc::wait_event(pc::event_count(), 600);
    returned = true;
    sender.join();
    EXPECT_GE(handled.load(), 1);
    EXPECT_LT(seconds_since(start), 60.0);
}

TEST(WaitEvent, WakeFromAHandlerOnAnotherThreadEndsTheWait) {
    SignalHandler h(note_and_wake);
    std::atomic<bool> woke{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
        // The program's threads block signals, as the device threads do: the handler runs on
        // the main thread and the waiter hears of it through the descriptor only.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        while (handled.load() == 0 && seconds_since(start) < 60)
            pc::wait_event(pc::event_count(), 600);
        woke = true;
    });
    ASSERT_TRUE(someone_waits());
    raise(SIGUSR1);
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_LT(seconds_since(start), 60.0);
}

TEST(WaitEvent, AWakeJustBeforeTheWaitIsNotSleptThrough) {
    // The handler ran between the waiter's look at its flag and its wait: the wait must end.
    pc::prepare_signal_wake();
    pc::wake_from_signal();
    const auto start = std::chrono::steady_clock::now();
    pc::wait_event(pc::event_count(), 600);
    EXPECT_LT(seconds_since(start), 60.0);
}

TEST(WaitEvent, AnEventFromAnotherThreadEndsTheWait) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t seen = pc::event_count();
    std::thread device([] {
        if (someone_waits()) pc::signal_event();
    });
    pc::wait_event(seen, 600);
    device.join();
    EXPECT_NE(pc::event_count(), seen);
    EXPECT_LT(seconds_since(start), 60.0);
}

}  // namespace
