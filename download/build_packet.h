// SPDX-License-Identifier: Apache-2.0
// The scan and packet build driver: main-menu items 1 and 2.
#pragma once

#include <string>

struct DoorState;

void build_packet(DoorState& s, int user_number, const std::string& packet_name,
                  const std::string& start_dir, const std::string& speed_text);
