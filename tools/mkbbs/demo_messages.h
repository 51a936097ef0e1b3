// SPDX-License-Identifier: Apache-2.0
// The demo BBS's message base: posts in every kind of sub, personal e-mail, SMW.DAT.
#pragma once

#include <string>

#include "tools/mkbbs/demo_bbs.h"

// Called by write_demo_bbs after CONFIG.DAT, USER.LST and SUBS.DAT exist in `root` (absolute,
// ending in '/').
int write_demo_messages(const std::string& root, const DemoOptions& options);

// What the demo message base holds, for the tests of the subsystems that read it.
namespace demo {
// Posts per standard sub, by sub index (SUB_NO_INDEX has no post index at all; SUB_NO_STORE has
// an index whose texts are missing).
inline constexpr int SUB_POSTS[SUB_COUNT] = {10, 3, 4, 3, 2, 2, 2, 2, 3, 9, 0, 3};
inline constexpr int LARGE_SUB_POSTS = 254;  // every sub from SUB_COUNT on, with DemoOptions::large
// In SUB_GENERAL: post 1 is a one-file text in the message directory, post 2 one in the sub's
// own directory, post 6 is anonymous, post 5 spans several blocks.
inline constexpr int GENERAL_FILE_POST = 1, GENERAL_DIR_POST = 2, GENERAL_LONG_POST = 5,
                     GENERAL_ANONYMOUS_POST = 6;
// Personal mail for CALLER_USER in EMAIL.DAT (records 1, 3, 5 and 6); the large demo adds 50.
inline constexpr int CALLER_MAILS = 4;
inline constexpr int LARGE_EXTRA_MAILS = 50;
inline constexpr int REMOTE_MAIL_NODE = 77;  // the sender node of one of the caller's mails
}  // namespace demo
