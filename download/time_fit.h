// SPDX-License-Identifier: Apache-2.0
// A download cut to the caller's time left: a packet that would not go through at the caller's
// speed before his time is used up is built again with fewer messages.
#pragma once

#include <cstdint>
#include <string>

#include "download/scan.h"

struct DoorState;

// How many rebuilds a download may take before it gives up.
inline constexpr int FIT_ATTEMPTS_MAX = 8;

// Bytes the caller can receive in `seconds` at the connection speed `speed_text` (bps, ten bits
// a byte), with a tenth kept back for the protocol's own traffic; -1 when the speed is unknown.
int64_t transfer_budget_bytes(double seconds, const std::string& speed_text);
// The post limit for a rebuild: the packet of `posts` posts and `mail` mails came to `bytes`,
// `budget` bytes go through. With the attempt before (`before_posts` posts came to
// `before_bytes`) the packet's fixed part (control files, bulletins, the archive's own) is
// reckoned in; the first time the size is taken as proportional. Fewer than `posts`, at least 1;
// 0 when no smaller packet of posts can fit (no posts to leave out, or the rest alone takes the
// room).
int fitted_post_limit(int posts, int mail, int64_t bytes, int64_t budget, int before_posts = 0,
                      int64_t before_bytes = 0);

// pack_and_send, with the packet in the work directory: true when it may be sent;
// false when it would not go through in the time left (noted for the rebuild).
bool packet_fits_time_left(DoorState& s, const std::string& packet_name,
                           const std::string& speed_text);
// The way out of pack_and_send for a packet that does not fit: the packet (in the work
// directory) goes, the work directory is emptied and nothing is sent. Returns -1, as for a
// packet not delivered.
int drop_oversized_packet(DoorState& s, const std::string& packet_name);
// build_packet_with, after its scan: the counts the rebuild's estimate starts from.
void note_scanned_counts(DoorState& s, int posts, int mail);

// Whether the message limit in force is a rebuild's for the time left, not the sysop's.
bool limit_is_for_time_left(const DoorState& s);

// build_packet_with, again with fewer messages while the packet does not fit the time left.
void build_packet_to_fit(DoorState& s, int user_number, const std::string& packet_name,
                         const std::string& start_dir, const std::string& speed_text,
                         const ScanHook& after_sub = {});
