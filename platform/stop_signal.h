// SPDX-License-Identifier: Apache-2.0
// The ways BBS software ends a door (SIGHUP at a hang-up, SIGTERM at a time limit, SIGINT):
// each only sets a flag, and the door's lost-carrier path does the cleaning up.
#pragma once

namespace stop_signal {

// Catches SIGHUP, SIGTERM and SIGINT from here on. A second signal while the first is still
// being handled ends the door at once, the way the earlier handler (or the default) would.
void install();
// The signal that asked the door to end, or 0.
int pending();
// The signal's name ("SIGTERM"), for the log.
const char* name(int sig);

}  // namespace stop_signal
