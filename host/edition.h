// SPDX-License-Identifier: Apache-2.0
// The edition settings of the door: the 64-sub edition and the 32-sub edition are built from one
// source with CORVIDEX_EDITION set to 64 or 32.
#pragma once

#include <cstddef>

#ifndef CORVIDEX_EDITION
#error "CORVIDEX_EDITION must be 64 or 32"
#endif

#if CORVIDEX_EDITION == 64
inline constexpr int MAX_SUBS = 64;
inline constexpr std::size_t USER_RECORD_SIZE = 832;  // USER.LST record
inline constexpr std::size_t DOOR_USER_SIZE = 745;    // corvidex.usr record
inline constexpr const char* EDITION_WORD = "64Subs";
inline constexpr const char* EDITION_NAME = "64-sub";
#elif CORVIDEX_EDITION == 32
inline constexpr int MAX_SUBS = 32;
inline constexpr std::size_t USER_RECORD_SIZE = 700;
inline constexpr std::size_t DOOR_USER_SIZE = 393;
inline constexpr const char* EDITION_WORD = "32Subs";
inline constexpr const char* EDITION_NAME = "32-sub";
#else
#error "CORVIDEX_EDITION must be 64 or 32"
#endif

inline constexpr const char* DOOR_VERSION = "4.1";

// The callers' door settings, in the BBS directory (or linked there): one file for every node.
inline constexpr const char* DOOR_USER_FILE = "corvidex.usr";
