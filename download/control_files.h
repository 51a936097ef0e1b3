// SPDX-License-Identifier: Apache-2.0
// The packet's control files: CONTROL.DAT (the BBS, the caller, the packet date and the
// conference list) and DOOR.ID (the door and what it understands).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "host/message_base.h"

struct DoorState;

// The file that tells a reader the door speaks QWKE.
inline constexpr const char* TOREADER_FILE = "toreader.ext";

// The conference that carries personal mail when the caller may not read sub 0.
inline constexpr const char* MAIL_CONFERENCE_NAME = "E-Mail";
inline constexpr int SHORT_NAME_LEN = 10;

// A sub's name as CONTROL.DAT lists it: unchanged when shorter than 10 characters, else its
// first 10 characters that are not blanks.
std::string conference_short_name(std::string_view name);

// Line 6: "MM-DD-YYYY,HH:MM:SS".
std::string control_date_line(const std::tm& when);

// Writes control.dat in the work directory (s.host_config.temp_dir). `location` is the location
// line from corvidex.cfg (LOCATION_MISSING, "empty", when the file did not open).
// `mail_packed` tells that the packet holds personal mail: conference 0, where mail lives, is
// then listed even when the caller may not read sub 0, or the reader would drop the mail.
// `when` is the packet's date (local time). Returns 0, or -1 when the file could not be written
// in the work directory (nothing is then written outside it).
[[nodiscard]] int write_control_dat(const DoorState& s, const std::string& location,
                                    const std::string& packet_name, bool mail_packed,
                                    std::time_t when);
// The same, dated now.
[[nodiscard]] int write_control_dat(const DoorState& s, const std::string& location,
                                    const std::string& packet_name, bool mail_packed);

// Writes door.id in the work directory. Returns 0 or -1.
[[nodiscard]] int write_door_id(const DoorState& s);

// The flags of one TOREADER.EXT area line: "a" for a sub in the caller's q-scan, "R" for one he
// may not post in, "P" for the conference that only carries his mail (`sub` null), "-" for none.
std::string toreader_area_flags(const SubBoard* sub, bool in_qscan, bool may_post_there);

// Writes toreader.ext in the work directory: "AREA <conference> <flags>" for every conference
// that control.dat lists (the same `mail_packed` rule), CR LF. Returns 0 or -1.
[[nodiscard]] int write_toreader_ext(const DoorState& s, bool mail_packed);
