// SPDX-License-Identifier: Apache-2.0
// mkbbs --large-reply: the large reply packet as a caller uploads it, ready in the work directory.
#pragma once

#include "tools/mkbbs/demo_bbs.h"

// Writes TEMP\MY_GREAT.REP below the BBS directory `root` (absolute, ending in '/'): a zip
// archive that stores the large reply's MY_GREAT.MSG, so that the door's own unpacking step has
// a real packet to open. Returns 0 or -1.
int write_demo_reply_packet(const std::string& root, const DemoOptions& options);
