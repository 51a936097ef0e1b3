// SPDX-License-Identifier: Apache-2.0
// Host operations with a run's directories and caller filled in from its state, for tests that
// act as the door would. The door itself calls host/ with a context.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/door_host.h"
#include "host/email.h"
#include "host/host_records.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "host/text_store.h"

struct DoorState;

// Writes user n's record in place; skipped (HOST_OK) in no-write mode.
HostResult write_user_record(const DoorState& s, int n, const HostUser& record);
// Reads user n's whole record; HOST_MISSING also for a record beyond the end or n < 1.
HostResult read_user_record(const DoorState& s, int n, HostUser& record);
// MODEM.DAT's port speed, read whole from the data directory; 0 when it cannot be read.
uint32_t read_modem_port_speed(const DoorState& s);
// True when the sub is only for ANSI callers and the caller (s.ansi) has none.
bool ansi_only_excluded(const DoorState& s, const SubBoard& sub);
// Opens the store in the state's message directory; see TextStore::open.
bool open_text_store(const DoorState& s, TextStore& store, std::string_view store_name);

// Reads EMAIL.DAT whole (whole records only): the record count, or -1.
int read_mail_headers(const DoorState& s, std::vector<MailHeader>& mail);
// Adds a mail header to EMAIL.DAT under one transaction; the record number, or -1.
[[nodiscard]] int add_mail_header(const DoorState& s, const MailHeader& h);
// Leaves a one-line notice in SMW.DAT and flags the user's record; a failure is logged.
void add_short_message(const DoorState& s, int to_user, int to_sys, std::string_view text);
// Sets the short-message flag in user n's record; silent on failure.
void flag_short_message(const DoorState& s, int n);
// Adds one waiting mail to user n's record; when n is the caller, also to s's copies.
void bump_mail_waiting(DoorState& s, int n, int caller);
// Whether the post is new for the caller (s.user's pointer of sub index `sub_index`).
bool is_new_post(const DoorState& s, const PostHeader& post, int sub_index);
// Writes records 0..last_record back to the post index.
HostResult write_post_index(const DoorState& s, const SubBoard& sub, const PostIndex& index,
                            int last_record, bool may_create = false);
// STATUS.DAT's first 151 bytes (a short file is HOST_DAMAGED).
HostResult read_host_status(const DoorState& s, HostStatus& status);
HostResult write_host_status(const DoorState& s, const HostStatus& status);
// Stores a new text in the state's message directory; see write_text(const HostContext&, ...).
HostResult write_text(const DoorState& s, std::string_view store_name, std::string_view text,
                      MessageRef& ref, bool may_create);
// Frees a text; a failure is logged there.
void delete_text(const DoorState& s, const MessageRef& ref, std::string_view store_name);
