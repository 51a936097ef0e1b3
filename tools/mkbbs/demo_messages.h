// The demo BBS's message base: posts in every kind of sub, personal e-mail, SMW.DAT.
#pragma once

#include <string>

#include "tools/mkbbs/demo_bbs.h"

// Called by write_demo_bbs after CONFIG.DAT, USER.LST and SUBS.DAT exist, with `root` current.
int write_demo_messages(const std::string& root, const DemoOptions& options);
