// SPDX-License-Identifier: Apache-2.0
#include "tests/support/door_host_wrappers.h"

#include "core/door_host.h"
#include "core/door_state.h"
#include "platform/event_log.h"

// Passes a test's DoorState on to the host-level overloads of the same names, either by building a
// context from it or by picking out the fields they need. Plain reads go through
// door_read_context, while writes and transactions use door_host_context. The mail and
// short-message changes run as begin, change, commit, and a failed step skips the ones after it.
// Most wrappers leave the state alone; bump_mail_waiting can also update it.
HostResult write_user_record(const DoorState& s, int n, const HostUser& record) {
    return write_user_record(door_host_context(s), n, record);
}

HostResult read_user_record(const DoorState& s, int n, HostUser& record) {
    return read_user_record(door_read_context(s), n, record);
}

uint32_t read_modem_port_speed(const DoorState& s) {
    return read_modem_port_speed(door_read_context(s));
}

bool ansi_only_excluded(const DoorState& s, const SubBoard& sub) {
    return ansi_only_excluded(sub, s.ansi);
}

bool open_text_store(const DoorState& s, TextStore& store, std::string_view store_name) {
    return store.open(door_read_context(s), store_name);
}

int read_mail_headers(const DoorState& s, std::vector<MailHeader>& mail) {
    return read_mail_headers(door_read_context(s), mail);
}

int add_mail_header(const DoorState& s, const MailHeader& h) {
    HostTransaction tx(door_host_context(s));
    // Stays -1 until the host-level call fills it in, and is handed back only when the commit also
    // succeeded.
    int slot = -1;
    HostResult r = tx.begin();
    if (r.ok()) r = add_mail_header(tx, h, slot);
    if (r.ok()) r = tx.commit();
    // In no-write mode nothing was written, and the slot is the one it would have used.
    return r.ok() ? slot : -1;
}

void add_short_message(const DoorState& s, int to_user, int to_sys, std::string_view text) {
    HostTransaction tx(door_host_context(s));
    HostResult r = tx.begin();
    if (r.ok()) r = add_short_message(tx, to_user, to_sys, text, USER_RECORD_SIZE);
    if (r.ok()) r = tx.commit();
    if (!r.ok()) event_log::write("cannot leave a short message: " + describe(r));
}

void flag_short_message(const DoorState& s, int n) {
    // User numbers start at 1, so 0 or a negative number names no record. This test and the
    // no-write test return before a transaction is opened.
    if (n < 1 || s.no_write) return;
    HostTransaction tx(door_host_context(s));
    HostResult r = tx.begin();
    if (r.ok()) r = flag_short_message(tx, n, USER_RECORD_SIZE);
    if (r.ok()) r = tx.commit();
}

void bump_mail_waiting(DoorState& s, int n, int caller) {
    if (n < 1 || s.no_write) return;
    HostTransaction tx(door_host_context(s));
    HostResult r = tx.begin();
    if (r.ok()) r = bump_mail_waiting(tx, n, USER_RECORD_SIZE);
    if (r.ok()) r = tx.commit();
    // The state holds its own copies of the caller's record, which would keep the old count after
    // the file changed. They are updated only after a successful commit, so a failed one leaves
    // them matching the file.
    if (r.ok() && n == caller) note_own_mail_bump(s);
}

bool is_new_post(const DoorState& s, const PostHeader& post, int sub_index) {
    // The caller's side of the comparison is s.user as it stands in memory; no user record is read
    // here.
    return is_new_post(s.user, post, sub_index);
}

HostResult write_post_index(const DoorState& s, const SubBoard& sub, const PostIndex& index,
                            int last_record, bool may_create) {
    return write_post_index(door_host_context(s), sub, index, last_record, may_create);
}

HostResult read_host_status(const DoorState& s, HostStatus& status) {
    return read_host_status(door_read_context(s), status);
}

HostResult write_host_status(const DoorState& s, const HostStatus& status) {
    return write_host_status(door_host_context(s), status);
}

HostResult write_text(const DoorState& s, std::string_view store_name, std::string_view text,
                      MessageRef& ref, bool may_create) {
    return write_text(door_host_context(s), store_name, text, ref, may_create);
}

void delete_text(const DoorState& s, const MessageRef& ref, std::string_view store_name) {
    (void)delete_text(door_host_context(s), ref, store_name);  // logged there
}
