// SPDX-License-Identifier: Apache-2.0
// Making a finished transfer permanent: the commit of a delivered packet and the caller's record
// written back as one change of the host's files.
#pragma once

#include <string>

#include "host/host_files.h"
#include "host/host_records.h"

struct DoorState;

// Commits the delivered packet (if any) and writes the caller's record back, as one change: a
// failure of either leaves both undone.
void save_user_and_pointers(DoorState& s, int user_number);

// The caller's record written back within a change another operation makes (the reply import
// writes the counts of its replies in the same change as the replies): the counts and pointers
// this run moved, read again under the lock. `written` is the record as it then stands.
HostResult write_back_caller(const DoorState& s, HostTransaction& tx, int user_number,
                             HostUser& written);
// Once that change is committed: the copies move on and the caller sees what a save shows. A
// packet delivered and not yet committed is committed now, as save_user_and_pointers does.
void caller_saved(DoorState& s, int user_number, const HostUser& written);
