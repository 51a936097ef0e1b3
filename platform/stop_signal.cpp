// SPDX-License-Identifier: Apache-2.0
// Stop signals as a flag: a handler may not clean up (no locks, no file writes), so it only
// notes the signal; key waits and the wait for a child program see it as a lost carrier.
#include "platform/stop_signal.h"

#include <signal.h>

#include <cstring>

#include "platform/pc/cpu.h"

namespace stop_signal {

namespace {

constexpr int STOP_SIGNALS[] = {SIGHUP, SIGTERM, SIGINT};
volatile sig_atomic_t caught = 0;
struct sigaction earlier[3];

int slot(int sig) {
    for (int i = 0; i < 3; ++i)
        if (STOP_SIGNALS[i] == sig) return i;
    return -1;
}

void on_stop_signal(int sig) {
    if (caught == 0) {
        caught = sig;
        // A wait blocked on the line (perhaps in another thread than this one) looks again.
        pc::wake_from_signal();
        return;
    }
    // Asked twice: the door is stuck somewhere that does not look at the flag.
    int i = slot(sig);
    if (i >= 0) sigaction(sig, &earlier[i], nullptr);
    raise(sig);
}

}  // namespace

void install() {
    static bool done = false;
    if (done) return;
    done = true;
    pc::prepare_signal_wake();
    for (int i = 0; i < 3; ++i) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        // Reads and writes of files go on; poll and sleeps still end early (they never restart).
        sa.sa_flags = SA_RESTART;
        sigaction(STOP_SIGNALS[i], &sa, &earlier[i]);
        // A signal the BBS chose to ignore for its doors stays ignored.
        if (earlier[i].sa_handler == SIG_IGN) sigaction(STOP_SIGNALS[i], &earlier[i], nullptr);
    }
}

int pending() {
    return caught;
}

const char* name(int sig) {
    switch (sig) {
        case SIGHUP:
            return "SIGHUP";
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        default:
            return "a signal";
    }
}

}  // namespace stop_signal
