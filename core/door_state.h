// SPDX-License-Identifier: Apache-2.0
// The record of one door run, filled during start-up: the session holds the running door's and
// hands it to every operation that reads or changes it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/door_user_record.h"
#include "host/email.h"
#include "host/host_files.h"
#include "host/host_records.h"

// One try at a download cut to the time left: its counts, and the size of a packet that did not
// fit with the budget it missed.
struct FitAttempt {
    int posts = 0;
    int mail = 0;
    int64_t oversized_bytes = 0;
    int64_t budget_bytes = 0;
};

// A download being fitted to the time left: the try under way, and whether the message limit in
// force is a rebuild's rather than the sysop's.
struct PacketFit {
    FitAttempt attempt;
    bool rebuilding = false;
};

struct DoorState {
    std::string start_dir;    // the BBS directory, current at start-up
    bool local_mode = false;  // LOCAL: the sysop's keyboard and screen, no serial line
    bool no_write = false;    // NOWRITE: no host or door file is changed
    HostConfig host_config;
    std::string packet_name;  // such as MY_GREAT.QWK
    int16_t user_number = 0;
    int16_t ansi = 0;
    std::string speed_text;   // up to 11 characters, "KB" in local mode
    HostUser host_user;       // the caller's USER.LST record as read; the write-back buffer
    UserFields user;          // fields as loaded: rights and old pointers
    UserFields pending_user;  // fields to write back: new pointers and counts
    uint32_t port_speed = 0;
    int16_t max_messages = 0;
    bool logoff_after = false;  // the caller chose to log off once the transfer is done

    DoorUser door_user;             // the caller's corvidex.usr record, held for the whole run
    bool packet_delivered = false;  // set when the last packet's transfer succeeded
    // The mail headers the last packet carried: the commit deletes these and no mail that
    // reached the caller after the scan.
    std::vector<MailHeader> packed_mail;

    bool fit_to_time_left = true;  // corvidex.cfg: a download is cut to fit the time left
    PacketFit packet_fit;          // the download under way, while it is cut to the time left
    // The number typed at the local prompt, for telling why it was refused.
    int16_t typed_user_number = 0;
    // The q-scan screen's page (0 first, 1 second; the 64-sub edition only), kept for the run so
    // that the screen opens again on the page last shown.
    int16_t qscan_page = 0;
    // The hidden entries of the work directory before the last unpack (the sysop's, which stay);
    // unset until one is noted.
    std::set<std::string> sysop_hidden_entries;
    bool hidden_entries_noted = false;
};

// The door's directories as absolute Linux paths ending in '/', never taken from the current
// directory: the BBS directory (start_dir, or the current one where a state has none), and
// CONFIG.DAT's data, message, gfiles and work directories, a relative one from the BBS directory.
// Resolved once and kept while the names stay the same.
std::string door_bbs_dir(const DoorState& s);
std::string door_data_dir(const DoorState& s);
std::string door_msgs_dir(const DoorState& s);
std::string door_gfiles_dir(const DoorState& s);
std::string door_work_dir(const DoorState& s);
// A name as a host or door file gives it (a bulletin, a file area's directory): a relative one is
// taken from the BBS directory.
std::string door_bbs_path(const DoorState& s, const std::string& name);

// What the host file operations need of a run: the data and message directories, the
// no-write switch and the journal beside corvidex.usr in the start directory.
HostContext door_host_context(const DoorState& s);
