// SPDX-License-Identifier: Apache-2.0
// The names of the packets a BBS hands out and takes back, all from its system name.
#pragma once

#include <string>

// The packet file name for a system name: its first 8 characters, ".QWK", blanks made '_'.
std::string make_packet_name(const std::string& system_name);
// The base of the packet, reply packet and reply message names and of the BBS ID: the system
// name's first 8 characters with blanks, and characters no DOS file name can hold, made '_'.
std::string packet_base_name(const std::string& system_name);
