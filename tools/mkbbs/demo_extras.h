// SPDX-License-Identifier: Apache-2.0
// The demo BBS's file areas (DIRS.DAT, the .dir lists and the files) and its welcome and
// log-off screens.
#pragma once

#include <ctime>
#include <string>

#include "tools/mkbbs/demo_bbs.h"

// Called by write_demo_bbs once the BBS directory `root` (absolute, ending in '/') and its
// directories are made. Files of "today" are dated `now`, older ones the day before. Returns 0
// or -1.
int write_demo_extras(const std::string& root, const DemoOptions& options, std::time_t now);
int write_demo_extras(const std::string& root, const DemoOptions& options);

namespace demo {
// DIRS.DAT records.
inline constexpr int AREA_UTILITIES = 0;  // open: 6 files, 4 of today (one missing from disk)
inline constexpr int AREA_SYSOP = 1;      // transfer level 255
inline constexpr int AREA_LETTER_E = 2;   // directory letter E, which the demo caller lacks
inline constexpr int AREA_GAMES = 3;      // open: 2 files, 1 of today, names padded for alignment
inline constexpr int AREA_NO_LIST = 4;    // its .dir list is missing
inline constexpr int AREA_COUNT = 5;
inline constexpr int UTILITIES_FILES = 6, UTILITIES_NEW = 4;
inline constexpr int GAMES_FILES = 2, GAMES_NEW = 1;
}  // namespace demo
