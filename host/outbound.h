// SPDX-License-Identifier: Apache-2.0
// Outbound record files (P0.NET, P1.NET): the network software takes them whole, so a record is
// appended in one write at the end, and a record cut short at the end is never followed by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_files.h"

namespace outbound {

// A cut-off record at the end that changed less than this long ago (wall-clock seconds) may
// still be being written by software that takes no lock: it is never cut.
inline constexpr long SETTLE_S = 10;

// Makes sure the file ends in whole records: a settled cut-off tail is moved into a file beside
// it (or into `aside_dir`) and cut off; a fresh one is HOST_BUSY. `read_fd` -1: the door may
// not read the file, and nothing is checked.
HostResult check_tail(int fd, int read_fd, const std::string& path, const std::string& aside_dir);

// check_tail, then the record in one write at the end; a write that fails is cut back unless
// another writer has appended behind it.
HostResult append(int fd, int read_fd, const std::string& path, const std::string& record,
                  const std::string& aside_dir);

}  // namespace outbound
