// SPDX-License-Identifier: Apache-2.0
// The message-base checker behind bbscheck: walks SUBS.DAT, the post indexes, EMAIL.DAT, the
// text stores, STATUS.DAT, USER.LST's pointers and the outbound network files, and sorts what
// it finds into damage, leaked blocks (harmless) and notes.
#pragma once

#include <string>
#include <vector>

struct CheckReport {
    std::vector<std::string> damage;  // a reader or the host would go wrong here
    std::vector<std::string> leaks;   // blocks in use that no live text reaches: space lost only
    std::vector<std::string> notes;   // worth a look, but not caused by a broken write
    std::string unreadable;           // why the BBS could not be read at all (CHECK_UNREADABLE)
    int subs = 0;
    int posts = 0;
    int mails = 0;
    int texts = 0;
    int leaked_blocks = 0;
};

// Results of check_bbs and the program's exit codes.
inline constexpr int CHECK_CLEAN = 0;       // no damage (leaks and notes allowed)
inline constexpr int CHECK_DAMAGE = 1;      // at least one damage entry
inline constexpr int CHECK_UNREADABLE = 2;  // CONFIG.DAT or SUBS.DAT cannot be read

// Checks the BBS whose CONFIG.DAT lies in `bbs_dir` (a Linux path, or a DOS one on a mapped
// drive). Nothing is written, and the current directory stays as it is.
int check_bbs(const std::string& bbs_dir, CheckReport& report);

// The report as the program prints it: counts, then every damage, leak and note line.
std::string format_report(const std::string& bbs_dir, const CheckReport& report, int result);
