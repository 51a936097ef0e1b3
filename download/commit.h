// Commit after a delivered packet: e-mail deletion with read notices.
#pragma once

#include "host/host_files.h"

struct DoorState;

// Within the change that also writes the caller's record back: the mail the packet carried
// (s.packed_mail) leaves EMAIL.DAT in place, its texts freed unless shared, a read notice
// for each local sender. A failure undoes the whole change, so no mail is lost unread.
HostResult commit_download(DoorState& s, HostTransaction& tx, int user_number);
// The same as a change of its own.
void commit_download(DoorState& s, int user_number);
