// SPDX-License-Identifier: Apache-2.0
// Completing and delivering a packet: the extra files, the archiver, the transfer, and the
// save of the caller's record after a delivered packet.
#pragma once

#include <string>

struct DoorState;

// Writes the extras, CONTROL.DAT and DOOR.ID, and packs every file of the work directory into
// the packet with the caller's archiver. `mail_packed` tells CONTROL.DAT that the packet holds
// personal mail. 0 when the archiver ran with exit code 0, -1 otherwise.
int make_packet(const DoorState& s, const std::string& packet_name, const std::string& start_dir,
                bool mail_packed = false);

// The four-line warning for a packet that could not be made, and its 5-second pause.
void send_packet_warning();

// make_packet, then the transfer with the caller's protocol (none in local mode), then on
// success the save of the user record and pointers. Returns 0 when the packet was delivered,
// -1 otherwise. After a transfer, delivered or not, the work directory is emptied (by the local
// rules in local mode).
int pack_and_send(DoorState& s, int protocol, int user_number, const std::string& packet_name,
                  const std::string& start_dir, const std::string& speed_text,
                  bool mail_packed = false);
