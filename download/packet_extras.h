// SPDX-License-Identifier: Apache-2.0
// The packet's extra text files: the welcome and log-off screens, the sysop's bulletins and news
// file, and the list of files uploaded today; with the host's file-area records they read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "config/door_config.h"
#include "host/file_areas.h"

struct DoorState;

// Copies source to target (whole paths) in 16 KB pieces. The target is made, empty, even when the
// source does not open.
[[nodiscard]] int copy_file(const std::string& source, const std::string& target);

// hello and goodbye in the work directory, from the welcome and log-off screens (the .ans ones
// for a caller with ANSI when present). Each is made, empty when its source is missing.
[[nodiscard]] int write_banners(const DoorState& s);

// blt-0.x to blt-9.x and bbsnews from the bulletin and news files corvidex.cfg names; a missing
// name or file is left out.
[[nodiscard]] int copy_bulletins(const DoorState& s, const DoorConfig& config);

// NEWFILES.DAT: every file area the caller may use, with the files uploaded since the start of
// today (`now`'s local day). Sends one "." per area.
[[nodiscard]] int write_newfiles(const DoorState& s, std::time_t now);
[[nodiscard]] int write_newfiles(const DoorState& s);
