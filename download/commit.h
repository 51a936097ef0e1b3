// SPDX-License-Identifier: Apache-2.0
// Commit after a delivered packet: e-mail deletion with read notices.
#pragma once

#include "host/host_files.h"

struct DoorState;

// Decided and shown before any lock is taken: clears s.packet_delivered, tells the caller what is
// being written ("Writing Updated Q-Scan Pointers..." or "...Q-Scan and E-Mail Pointers...") and
// returns whether the packet's mail is to be deleted.
bool announce_commit(DoorState& s);

// Within the change that also writes the caller's record back, and showing nothing (a lock is
// held): the mail the packet carried (s.packed_mail) is freed in place in EMAIL.DAT, its texts
// freed unless a mail that stays names them, a read notice for each local sender. A failure
// undoes the whole change, so no mail is lost unread.
HostResult delete_downloaded_mail(DoorState& s, HostTransaction& tx, int user_number);

// Both, the deletion as a change of its own.
void commit_download(DoorState& s, int user_number);
