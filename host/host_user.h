// Operations on the caller's USER.LST record and on single fields of other users' records,
// the chain file, and MODEM.DAT's port speed.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_files.h"
#include "host/host_records.h"

// chain.txt's speed line is kept to this many characters.
inline constexpr std::size_t SPEED_TEXT_MAX = 11;

// DOS paths of the host files, from door.host_config's data directory.
std::string user_lst_path();
std::string modem_dat_path();

// Fills door.user_number, door.ansi, door.speed_text, door.host_user, door.user and
// door.pending_user; the outs get the same user number and speed text. Local mode asks on the
// console; remote mode reads chain.txt in the current directory. The user number is 0 when
// chain.txt cannot be read, USER.LST cannot be opened, or the record lies beyond its end.
void read_chain_info(int16_t& user_number, std::string& speed_text);

// Parses chain.txt's text (lines 1, 14 and 20). Returns 0, or -1 when it has fewer than 20 lines
// (then nothing is set). A line that is not a number gives 0; numbers above 32767 give 0.
int parse_chain_text(const std::string& text, int16_t& user_number, int16_t& ansi, std::string& speed_text);

// door.host_user -> door.user, then door.pending_user = door.user.
void load_user_fields();
// The write-back fields of door.pending_user -> door.host_user (mail_waiting, messages_posted,
// posts_today, net_posts, all q-scan pointers); then door.user = door.pending_user.
void store_user_fields();

// Reads user n's whole record. Returns 0, or -1 (no USER.LST, record beyond the end, n < 1).
int read_user_record(int n, HostUser& record);
// Writes user n's record in place; skipped (returns 0) in no-write mode. Returns 0 or -1.
int write_user_record(int n, const HostUser& record);

// Sets the short-message flag in user n's USER.LST record. Silent on failure; no-write mode
// reads only.
void flag_short_message(int n);
// Adds one waiting mail to user n's record (stopping at 255); when n is the caller, also to
// door.pending_user so that the caller's write-back keeps it. No-write mode changes nothing.
void bump_mail_waiting(int n, int caller);
// After a mail for the caller was counted in the caller's own record on disk.
void note_own_mail_bump();

// "John Doe #12", with " @1234" when node is not 0: the name in proper case.
std::string format_sender(const UserFields& u, int user_number, int node_number);

// The port speed word of MODEM.DAT's bytes; 0 when the file is too short to hold it.
uint32_t modem_port_speed(const std::string& modem_dat_bytes);
// MODEM.DAT's port speed, read whole from the data directory; 0 when it cannot be read.
uint32_t read_modem_port_speed();

// Within a change of the host's files (USER.LST locked until it ends). Records are
// `record_size` bytes (the edition's).
std::string user_lst_path(const HostContext& ctx);
// Sets the short-message flag in user n's record, writing that field only.
HostResult flag_short_message(HostTransaction& tx, int n, std::size_t record_size);
// Adds one waiting mail to user n's record (stopping at its top), writing that field only. A user
// beyond the end of USER.LST changes nothing.
HostResult bump_mail_waiting(HostTransaction& tx, int n, std::size_t record_size);
// The caller's write-back: user n's record is read again under the lock and only what this run
// changed goes into it: the counts by what the run added or took (pending against loaded), the
// q-scan pointers the run moved. Changes made meanwhile by other nodes or the sysop survive.
// `written` is the record as it now stands.
HostResult write_back_user(HostTransaction& tx, int n, std::size_t record_size, const UserFields& loaded,
                           const UserFields& pending, HostUser& written);
