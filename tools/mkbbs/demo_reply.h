// The large reply packet of the demo BBS: 1,000 public replies of the demo caller over ten subs,
// for the import's fixtures and benchmarks.
#pragma once

#include <string>

#include "tools/mkbbs/demo_bbs.h"

namespace demo {
inline constexpr const char* REPLY_PACKET_NAME = "MY_GREAT.REP";
inline constexpr const char* REPLY_MESSAGE_NAME = "MY_GREAT.MSG";
inline constexpr int LARGE_REPLY_COUNT = 1000;
// The subs the replies answer, by SUBS.DAT index. The caller may post in the first seven (three
// of which fill up, so that room is made); the last three refuse him (posting level, reading
// level, access letter) and get only a few replies each.
inline constexpr int LARGE_REPLY_SUBS[10] = {SUB_GENERAL, SUB_ANSI_ONLY,    SUB_ADULT,    SUB_ACCESS_C,
                                             SUB_NET_VALIDATE, SUB_NEAR_FULL, SUB_NO_STORE, SUB_ANNOUNCE,
                                             SUB_HIGH_LEVEL, SUB_ACCESS_E};
inline constexpr int LARGE_REPLY_REFUSED_EACH = 5;  // replies to each of the last three subs
}  // namespace demo

// The reply message file (.MSG) of the large reply packet: the packet's first block, then one
// header block and the body blocks per reply.
std::string large_reply_messages(const DemoOptions& options);

// With the BBS directory current: writes the reply packet TEMP\MY_GREAT.REP, a zip archive that
// stores MY_GREAT.MSG. Returns 0 or -1.
int write_demo_reply(const DemoOptions& options);
