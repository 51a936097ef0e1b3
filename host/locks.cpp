// SPDX-License-Identifier: Apache-2.0
// Record locks on host files, by OFD locks: a lock belongs to the open file, not the process.
#include "host/locks.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>

#include "platform/clock.h"

namespace host_locks {
namespace {
double wait_override = 0;
// Grows only by the naps between tries, so a lock got at the first try adds nothing.
double waited_total_s = 0;

double monotonic_s() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

double waited_s() {
    return waited_total_s;
}

void set_wait_override(double seconds) {
    wait_override = seconds;
}

bool take(int fd, short type, double wait_s) {
    return take_range(fd, type, 0, 0, wait_s);
}

void release(int fd) {
    release_range(fd, 0, 0);
}

bool take_range(int fd, short type, int64_t start, int64_t len, double wait_s) {
    // Zeroed whole because OFD lock commands require l_pid to be 0.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    const double deadline = door_clock::now_s() + (wait_override > 0 ? wait_override : wait_s);
    long nap_us = 500;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        // Only a conflicting lock or an interrupting signal is tried again; other errors return at
        // once with fcntl's errno.
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        // Checked after the try, so a wait of 0 still makes one attempt.
        if (door_clock::now_s() >= deadline) {
            errno = EAGAIN;
            return false;
        }
        struct timespec ts {
            0, nap_us * 1000
        };
        // Measured rather than adding nap_us, since a signal can end the nap early and the
        // scheduler can stretch it.
        const double slept_from = monotonic_s();
        nanosleep(&ts, nullptr);
        waited_total_s += monotonic_s() - slept_from;
        // Naps double from 500 us and stay at 32000: 16000 is still below the limit and doubles
        // once more.
        if (nap_us < 20000) nap_us *= 2;
    }
}

void release_range(int fd, int64_t start, int64_t len) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    (void)fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace host_locks
