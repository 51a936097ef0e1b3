// SPDX-License-Identifier: Apache-2.0
// Making a finished transfer permanent: the commit of a delivered packet and the caller's record
// written back, as one change of the host's files, so that a failure of either leaves both undone
// (the mail undeleted, the pointers where they were) and the next packet right.
#include "download/save_user.h"

#include <string>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "core/exit.h"
#include "download/commit.h"
#include "host/edition.h"
#include "host/host_user.h"
#include "platform/clock.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"

void save_user_and_pointers(DoorState& s, int user_number) {
    send_ansi(ansi::RESET);
    if (s.no_write) {
        // Nothing is written; the copies in memory move on as if it had been.
        store_user_fields(s);
        dos::File f;
        if (f.open(user_lst_path(door_read_context(s)), dos::OpenMode::read_only))
            door_clock::pause_s(3);
    } else {
        const UserFields pending_before = s.pending_user;
        const bool delivered_before = s.packet_delivered;
        // Shown before the change takes its locks: a caller's line that does not drain must not
        // keep other nodes out of the host's files.
        const bool delete_mail = announce_commit(s);
        HostUser written = s.host_user;
        HostResult r;
        {
            HostTransaction tx(door_host_context(s));
            r = tx.begin();
            if (r.ok() && delete_mail) r = delete_downloaded_mail(s, tx, user_number);
            if (r.ok())
                r = write_back_user(tx, user_number, USER_RECORD_SIZE, s.user, s.pending_user,
                                    written);
            if (r.ok()) r = tx.commit();
            if (!r.ok()) tx.rollback();
        }  // the locks are released here
        if (r.ok()) {
            s.host_user = written;
            s.user = s.pending_user;
        } else {
            // The mail is still there and may be deleted by a later save of this packet.
            s.pending_user.mail_waiting = pending_before.mail_waiting;
            s.packet_delivered = delivered_before;
            event_log::write("pointers not saved for user " + std::to_string(user_number) + ": " +
                             describe(r));
            send_ansi(ansi::RED);
            send_line("Q-Scan Pointers Not Saved: " + describe(r));
            send_ansi(ansi::RESET);
        }
        door_clock::pause_s(3);
    }

    if (s.logoff_after) end_door(s);
}

HostResult write_back_caller(const DoorState& s, HostTransaction& tx, int user_number,
                             HostUser& written) {
    written = s.host_user;
    return write_back_user(tx, user_number, USER_RECORD_SIZE, s.user, s.pending_user, written);
}

void caller_saved(DoorState& s, int user_number, const HostUser& written) {
    s.host_user = written;
    s.user = s.pending_user;
    if (s.packet_delivered) {
        save_user_and_pointers(s, user_number);
        return;
    }
    // The lines and the pause of a save with no packet to commit.
    send_ansi(ansi::RESET);
    send_ansi(ansi::RED);
    send_line("Writing Updated Q-Scan Pointers...");
    door_clock::pause_s(3);
    if (s.logoff_after) end_door(s);
}
