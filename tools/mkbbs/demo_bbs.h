// SPDX-License-Identifier: Apache-2.0
// Writes a complete demo BBS in WWIV 4.2x format: the demo's data and the tests' and
// benchmarks' fixture builder.
#pragma once

#include <cstdint>
#include <string>

struct DemoOptions {
    int edition = 64;          // USER.LST record size follows: 64 -> 832 bytes, 32 -> 700
    bool large = false;        // 64 subs x 254 posts, long texts, 50 personal mails
    bool coded = false;        // with large: the large subs' posts carry host colour codes
    bool large_reply = false;  // also a large reply packet (1,000 replies over 10 subs)
    unsigned seed = 1;
};

// Writes the BBS into `dir` (created if missing; a relative one is taken from the current
// directory once, which is never changed). Returns 0 or -1.
int write_demo_bbs(const std::string& dir, const DemoOptions& options);

// What the demo BBS holds, for the message-base writer and the tests.
namespace demo {
inline constexpr const char* SYSTEM_NAME = "MY GREAT BBS";  // packet MY_GREAT.QWK
inline constexpr const char* PACKET_NAME = "MY_GREAT.QWK";
inline constexpr int NODE_NUMBER = 1;
inline constexpr uint32_t PORT_SPEED = 38400;
inline constexpr uint32_t FIRST_QSCAN_SERIAL = 1000;  // STATUS.DAT's serial before any post

// USER.LST record numbers.
inline constexpr int SYSOP_USER = 1;        // level 255, every access letter
inline constexpr int CALLER_USER = 2;       // the caller chain.txt names: level 50, letters A and C
inline constexpr int LOW_USER = 3;          // level 10, age 15, no letters
inline constexpr int RESTRICTED_USER = 4;   // level 50; posts unvalidated, no network posts
inline constexpr int NO_POST_USER = 5;      // level 50; may not post at all
inline constexpr int PROPER_CASE_USER = 6;  // O'BRIEN-SMITH JR
inline constexpr int USER_COUNT = 6;        // records 1 to 6 (record 0 unused)

// SUBS.DAT indexes of the standard subs (the large demo adds more after them).
inline constexpr int SUB_GENERAL = 0;       // local, open to all
inline constexpr int SUB_ANNOUNCE = 1;      // local, posting at level 255 only
inline constexpr int SUB_NETCHAT = 2;       // network, net_type 1
inline constexpr int SUB_ANSI_ONLY = 3;     // only for ANSI callers
inline constexpr int SUB_HIGH_LEVEL = 4;    // read level 100
inline constexpr int SUB_ADULT = 5;         // minimum age 21
inline constexpr int SUB_ACCESS_C = 6;      // access letter C
inline constexpr int SUB_ACCESS_E = 7;      // access letter E (the caller lacks it)
inline constexpr int SUB_NET_VALIDATE = 8;  // network, net_type 2, posts wait for validation
inline constexpr int SUB_NEAR_FULL = 9;     // max_posts 10
inline constexpr int SUB_NO_INDEX = 10;     // its post index is left missing
inline constexpr int SUB_NO_STORE = 11;     // its text store is left missing
inline constexpr int SUB_COUNT = 12;
inline constexpr int LARGE_SUB_COUNT = 64;  // with DemoOptions::large
}  // namespace demo
