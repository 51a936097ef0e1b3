// SPDX-License-Identifier: Apache-2.0
// How start-up ended: the checks of the host files, each failure its own value.
#pragma once

// The result of check_host_files.
enum StartupResult : int {
    STARTUP_NO_CONFIG = 1,    // CONFIG.DAT cannot be opened
    STARTUP_NO_RESTORE = 2,   // restore.wwv (remote mode)
    STARTUP_NO_STAT = 3,      // stat.wwv (remote mode)
    STARTUP_NO_MODEM = 4,     // MODEM.DAT
    STARTUP_NO_SUBS = 5,      // SUBS.DAT
    STARTUP_NO_PORT = 6,      // serial port or carrier (remote mode)
    STARTUP_NO_TEMP_DIR = 7,  // CONFIG.DAT's temporary directory cannot be entered
    STARTUP_OK = 8,
    STARTUP_RECORD_MISMATCH = 9,  // CONFIG.DAT's user-record length is not this edition's
    STARTUP_SHORT_CONFIG = 10,    // CONFIG.DAT is shorter than its layout
};
