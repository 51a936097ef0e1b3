// SPDX-License-Identifier: Apache-2.0
// The door user file corvidex.usr: the caller's own settings, found by name at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "core/door_user_record.h"
#include "host/host_files.h"

struct DoorState;

// The number of whole SUBS.DAT records, at most MAX_SUBS; 0 when SUBS.DAT cannot be opened.
int16_t count_subs(const DoorState& s);

// Loads or creates the caller's record into s.door_user, then realigns it with SUBS.DAT.
// A new caller gets the defaults and the welcome pages.
void find_door_user(DoorState& s);

// Writes s.door_user over the caller's record in corvidex.usr (in s's start directory), or
// appends it. A damaged (partial) last record is never matched and never overwritten: a new
// record goes in front of it, at a whole-record offset, under the file's lock. 0, or -1
// (logged) when it failed.
[[nodiscard]] int save_door_user(const DoorState& s);
// The same within a change another operation makes (the reply import saves the q-scan flags its
// control replies set in the same change as the replies). Nothing in no-write mode.
HostResult save_door_user(const DoorState& s, HostTransaction& tx);

// Moves the q-scan flags with their subs when SUBS.DAT changed since the last visit (matched by
// sub file name), scans subs new to the caller, and saves. Nothing happens when SUBS.DAT cannot
// be opened.
void sync_door_subs(DoorState& s);

// The two welcome pages for a caller who has no record yet.
void show_welcome();
