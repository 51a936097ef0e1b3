// SPDX-License-Identifier: Apache-2.0
// Operations on the caller's USER.LST record and on single fields of other users' records,
// the chain file, and MODEM.DAT's port speed.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_files.h"
#include "host/host_records.h"

// chain.txt's speed line is kept to this many characters.
inline constexpr std::size_t SPEED_TEXT_MAX = 11;

// DOS paths of the host files in the context's data directory.
std::string modem_dat_path(const HostContext& ctx);

// Parses chain.txt's text (lines 1, 14 and 20). False when it has fewer than 20 lines (then
// nothing is set). A line that is not a number gives 0; numbers above 32767 give 0.
bool parse_chain_text(const std::string& text, int16_t& user_number, int16_t& ansi,
                      std::string& speed_text);
// Reads and parses the chain file at `path`; one with fewer than 20 lines is HOST_DAMAGED.
HostResult read_chain_file(const std::string& path, int16_t& user_number, int16_t& ansi,
                           std::string& speed_text);
// One of chain.txt's numbers (also typed at the local prompt): decimal digits after optional
// blanks; 0 for none and for values above 32767.
int16_t parse_chain_number(const std::string& line);

// The record's fields -> `u` (all of them).
void load_user_fields(const HostUser& record, UserFields& u);
// The write-back fields of `pending` -> the record (mail_waiting, messages_posted, posts_today,
// net_posts, all q-scan pointers).
void store_user_fields(const UserFields& pending, HostUser& record);

// Reads user n's whole record; HOST_MISSING also for a record beyond the end or n < 1. Opened
// read-write as the host expects, read-only in no-write mode.
HostResult read_user_record(const HostContext& ctx, int n, HostUser& record);
// Writes user n's record in place as a change of its own; skipped (HOST_OK) in no-write mode.
HostResult write_user_record(const HostContext& ctx, int n, const HostUser& record);

// "John Doe #12", with " @1234" when node is not 0: the name in proper case.
std::string format_sender(const UserFields& u, int user_number, int node_number);

// The port speed word of MODEM.DAT's bytes; 0 when the file is too short to hold it.
uint32_t modem_port_speed(const std::string& modem_dat_bytes);
// MODEM.DAT's port speed, read whole from the data directory; 0 when it cannot be read.
uint32_t read_modem_port_speed(const HostContext& ctx);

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
HostResult write_back_user(HostTransaction& tx, int n, std::size_t record_size,
                           const UserFields& loaded, const UserFields& pending, HostUser& written);
