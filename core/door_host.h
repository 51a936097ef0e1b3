// SPDX-License-Identifier: Apache-2.0
// The host operations as the door calls them: the same operations as host/, with the data
// directories, the no-write switch and the caller's rights taken from the run's state `s`, which
// the session hands down.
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

// The run's data and message directories as absolute paths and its no-write switch, without the
// journal: what a read that takes no lock needs.
HostContext door_read_context(const DoorState& s);

// The personal mail of user n, in file order; -1 when EMAIL.DAT cannot be opened or read.
int read_personal_mail(const DoorState& s, int user_number, std::vector<MailHeader>& mail);

// Fills s.user_number, s.ansi, s.speed_text, s.host_user, s.user and s.pending_user; the outs
// get the same user number and speed text. Local mode asks on the console; remote mode reads
// chain.txt in the BBS directory and starts the console's count of the caller's time left. The
// user number is 0 when chain.txt cannot be read, USER.LST cannot be opened, or the record lies
// beyond its end.
void read_chain_info(DoorState& s, int16_t& user_number, std::string& speed_text);
// After read_chain_info gave user 0: why, for the log and the sysop's screen (chain.txt missing
// or too short, line 1 not a number, the user beyond USER.LST).
std::string invalid_user_reason(const DoorState& s);

// s.host_user -> s.user, then s.pending_user = s.user.
void load_user_fields(DoorState& s);
// The write-back fields of s.pending_user -> s.host_user (mail_waiting, messages_posted,
// posts_today, net_posts, all q-scan pointers); then s.user = s.pending_user.
void store_user_fields(DoorState& s);

// After a mail for the caller was counted in the caller's own record on disk: s.user and
// s.pending_user count it too.
void note_own_mail_bump(DoorState& s);

// Reads the first MAX_SUBS records of SUBS.DAT (whole records only). Returns the count; a file
// that cannot be opened counts as an empty list (0).
int read_subs(const DoorState& s, std::vector<SubBoard>& subs);

// Whether the caller (s.user) may read the sub: level, age and access letters.
bool may_read_sub(const DoorState& s, const SubBoard& sub);
// may_read_sub and the ANSI rule together: the subs that are scanned and listed in CONTROL.DAT.
bool may_scan_sub(const DoorState& s, const SubBoard& sub);
// A sub with a net_type on a BBS that has a network node number.
bool is_network_sub(const DoorState& s, const SubBoard& sub);

// Reads the sub's post index whole; see read_post_index(const HostContext&, ...).
int read_post_index(const DoorState& s, const SubBoard& sub, PostIndex& index);

// One-off read: opens the store, loads its table, reads one text, closes.
std::string read_text(const DoorState& s, std::string_view store_name, const MessageRef& ref);
