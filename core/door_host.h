// SPDX-License-Identifier: Apache-2.0
// The host operations as the running door calls them: the same operations as host/, with the
// data directories, the no-write switch and the caller's rights taken from the door's state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/email.h"
#include "host/host_files.h"
#include "host/host_records.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "host/text_store.h"

struct DoorState;

// The door's host directories as configured (not resolved) and its no-write switch: what the
// reads use, so that they open the very paths they always have.
HostContext door_read_context(const DoorState& s);
// The same for the running door (door).
HostContext door_read_context();

// The forms that take a DoorState read that run's state; the others read the running door's.

// File places, from door.host_config's data and message directories (relative to the current
// directory).
std::string email_dat_path();
std::string user_lst_path();
std::string modem_dat_path();
std::string subs_dat_path();
std::string post_index_path(const SubBoard& sub);  // data_dir + file_name + ".SUB"
std::string block_store_path(std::string_view store_name);

// Reads EMAIL.DAT whole (whole records only). Returns the record count, or -1 when the file
// cannot be opened or read; callers take that as no mail.
int read_mail_headers(std::vector<MailHeader>& mail);
// The personal mail of user n, in file order; -1 when EMAIL.DAT cannot be opened or read.
int read_personal_mail(int user_number, std::vector<MailHeader>& mail);
int read_personal_mail(const DoorState& s, int user_number, std::vector<MailHeader>& mail);

// Adds a mail header to EMAIL.DAT (created when missing) at new_mail_slot. Store its text first
// (write_text) so the header never names a text that is not there. Returns the record number,
// or -1 when EMAIL.DAT can be neither opened nor created nor read, or the write fails. No-write
// mode writes nothing and returns the slot it would have used.
[[nodiscard]] int add_mail_header(const MailHeader& h);

// Leaves a one-line notice (cut to 80 characters) in SMW.DAT for a user of this BBS and flags
// the user's record; a notice for another node (to_sys not 0) is dropped.
void add_short_message(int to_user, int to_sys, std::string_view text);

// Fills door.user_number, door.ansi, door.speed_text, door.host_user, door.user and
// door.pending_user; the outs get the same user number and speed text. Local mode asks on the
// console; remote mode reads chain.txt in the current directory. The user number is 0 when
// chain.txt cannot be read, USER.LST cannot be opened, or the record lies beyond its end.
void read_chain_info(int16_t& user_number, std::string& speed_text);
// After read_chain_info gave user 0: why, for the log and the sysop's screen (chain.txt missing
// or too short, line 1 not a number, the user beyond USER.LST).
std::string invalid_user_reason();

// door.host_user -> door.user, then door.pending_user = door.user.
void load_user_fields();
// The write-back fields of door.pending_user -> door.host_user (mail_waiting, messages_posted,
// posts_today, net_posts, all q-scan pointers); then door.user = door.pending_user.
void store_user_fields();
void store_user_fields(DoorState& s);

// Reads user n's whole record; HOST_MISSING also for a record beyond the end or n < 1.
HostResult read_user_record(int n, HostUser& record);

// Sets the short-message flag in user n's USER.LST record. Silent on failure; no-write mode
// reads only.
void flag_short_message(int n);
// Adds one waiting mail to user n's record (stopping at 255); when n is the caller, also to
// door.pending_user so that the caller's write-back keeps it. No-write mode changes nothing.
void bump_mail_waiting(int n, int caller);
// After a mail for the caller was counted in the caller's own record on disk.
void note_own_mail_bump();
void note_own_mail_bump(DoorState& s);

// Reads the first MAX_SUBS records of SUBS.DAT (whole records only). Returns the count; a file
// that cannot be opened counts as an empty list (0).
int read_subs(std::vector<SubBoard>& subs);
int read_subs(const DoorState& s, std::vector<SubBoard>& subs);

// Whether the caller (door.user) may read the sub: level, age and access letters.
bool may_read_sub(const SubBoard& sub);
bool may_read_sub(const DoorState& s, const SubBoard& sub);
// may_read_sub and the ANSI rule together: the subs that are scanned and listed in CONTROL.DAT.
bool may_scan_sub(const SubBoard& sub);
bool may_scan_sub(const DoorState& s, const SubBoard& sub);
// A sub with a net_type on a BBS that has a network node number.
bool is_network_sub(const SubBoard& sub);
bool is_network_sub(const DoorState& s, const SubBoard& sub);

// Reads the sub's post index whole; see read_post_index(const HostContext&, ...).
int read_post_index(const SubBoard& sub, PostIndex& index);
int read_post_index(const DoorState& s, const SubBoard& sub, PostIndex& index);
// Writes records 0..last_record back to the start of the post index, which must exist unless
// `may_create`; skipped in no-write mode (HOST_OK).
HostResult write_post_index(const SubBoard& sub, const PostIndex& index, int last_record,
                            bool may_create = false);

// Whether the post is new for the caller: its qscan_number above the pointer of sub index s in
// door.user (the pointers as loaded or last saved, not the pending ones).
bool is_new_post(const PostHeader& post, int sub_index);

// STATUS.DAT's first 151 bytes (a short file is HOST_DAMAGED). write_host_status patches those
// bytes in place, keeping the rest of the file; skipped in no-write mode (HOST_OK).
HostResult read_host_status(HostStatus& status);
HostResult write_host_status(const HostStatus& status);

// One-off read: opens the store, loads its table, reads one text, closes.
std::string read_text(std::string_view store_name, const MessageRef& ref);
std::string read_text(const DoorState& s, std::string_view store_name, const MessageRef& ref);

// Stores a new text (an end byte is added unless the text ends in one) and sets ref.location;
// ref.storage_type is the caller's. The text is complete on disk before the table (or a new
// file) makes it reachable, so the caller writes its header only after HOST_OK.
// With may_create the block store is created when missing (sub stores), without it the store
// must exist (e-mail). In no-write mode nothing is written, but ref comes out the same.
HostResult write_text(std::string_view store_name, std::string_view text, MessageRef& ref,
                      bool may_create);

// Frees a text. Call it after the header that names the text has been freed or overwritten: a
// crash in between then only leaks blocks, never leaves a live header on free blocks.
void delete_text(const MessageRef& ref, std::string_view store_name);
