// SPDX-License-Identifier: Apache-2.0
// Record locks on host files: one loop for every lock the door takes, bounded by the lock wait.
#pragma once

#include <cstdint>

namespace host_locks {

// A lock on the whole file (F_RDLCK or F_WRLCK) through an open file description, so that two
// descriptors of one process never share it. Waits up to `wait_s` door-clock seconds (a test
// override wins); false with errno set (EAGAIN when the wait ran out).
bool take(int fd, short type, double wait_s);
void release(int fd);
// The same on `len` bytes from `start` only (len 0: to the end of the file).
bool take_range(int fd, short type, int64_t start, int64_t len, double wait_s);
void release_range(int fd, int64_t start, int64_t len);

// Seconds this process has spent waiting for locks held elsewhere (on the monotonic clock): how
// much of an import's time went to other nodes' changes.
double waited_s();

// Test hook: the wait in seconds for every lock (0 or less: each caller's own).
void set_wait_override(double seconds);

}  // namespace host_locks
