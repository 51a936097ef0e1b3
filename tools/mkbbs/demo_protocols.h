// SPDX-License-Identifier: Apache-2.0
// The demo BBS's external-protocol list NEXTERN.DAT: real Linux transfer programs.
#pragma once

#include <string>

namespace demo {
// Protocol 3 and 4 of the door's menu (records 1 and 2 of NEXTERN.DAT).
inline constexpr const char* ZMODEM_DESCRIPTION = "Zmodem (lrzsz)";
inline constexpr const char* ZMODEM_SEND = "sz %3";
inline constexpr const char* ZMODEM_RECEIVE = "rz";
inline constexpr const char* XMODEM_1K_DESCRIPTION = "Xmodem-1K (lrzsz)";
inline constexpr const char* XMODEM_1K_SEND = "sx -k %3";
inline constexpr const char* XMODEM_1K_RECEIVE = "rx -c %3";
inline constexpr int EXTERNAL_PROTOCOL_COUNT = 2;
}  // namespace demo

// Writes DATA\NEXTERN.DAT below the BBS directory `root` (absolute, ending in '/'). Returns 0
// or -1.
int write_demo_protocols(const std::string& root);
