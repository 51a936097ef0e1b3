// SPDX-License-Identifier: Apache-2.0
// The q-scan selection screen: which subs the door scans for the caller's packet.
#pragma once

#include <cstdint>
#include <string>

struct DoorState;

// Runs until the caller quits; changes s.door_user's qscan flags in memory only.
void qscan_screen(DoorState& s);

// Lists sub positions first to end - 1, three to a row, each row preceded by a line end.
// The marks are s.door_user's; what the caller may read, s.user's.
void list_subs(const DoorState& s, int first, int end);

// Reads a command key or a sub number of one or two digits. Returns 1 with the number in
// `number` (1 to max), 0 for anything invalid, or 'h', 'l', 'n' (only when max > 32 in the
// 64-sub edition) or 'q' (also after a time-out).
int16_t read_qscan_choice(int max, int& number);

void qscan_help();
