// SPDX-License-Identifier: Apache-2.0
// The scan of a packet build: the caller's personal mail, then every selected sub, with one row
// of the counts table each; the records go to MESSAGES.DAT and the entries to the index files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "download/qwk_index.h"
#include "download/qwk_message.h"
#include "host/message_base.h"
#include "host/text_store.h"

struct DoorState;

// What one build has gathered so far. The counts are 32-bit: mails that share texts are cheap,
// and a caller may have far more than 32,767 of them.
struct PacketBuild {
    MessagesFile messages;
    QwkIndex index;
    int32_t mail_count = 0;    // personal mails counted (one whose text is lost still counts)
    int32_t mails_packed = 0;  // personal mails that reached MESSAGES.DAT
    int32_t sub_total = 0;     // posts packed from all subs
    int32_t damaged = 0;       // mails and posts left out: their texts' chains are damaged
    bool limit_reached = false;
    bool interrupted = false;
    bool write_failed = false;  // an index file could not be written: the packet is incomplete
};

// What the pass over one sub found, for its row and its pointer.
struct SubPass {
    int fresh = 0;          // new posts looked at (the limit stops the look)
    int packed = 0;         // of them, packed whole
    int damaged = 0;        // of them, left out for a damaged text
    int first_damaged = 0;  // the first of those (1..n), 0 for none
    int last = 0;           // the post the pointer may move to, 0 for none
};

// Called after each sub's row is drawn, with its sub index (tests press a key there).
using ScanHook = std::function<void(int sub_index)>;

// Packs every mail of EMAIL.DAT addressed to the user on this BBS, in file order; mail is listed
// in PERSONAL.NDX and in conference 0's index. EMAIL.DAT and the texts are read under a reader's
// view of the host's files (no change half made) that ends before the caller sees anything; the
// result says when that view could not be had (nothing is packed then). s.packed_mail keeps the
// headers of the mails packed.
HostResult pack_personal_mail(DoorState& s, PacketBuild& build, int user_number);

// Packs the new posts of sub s from its index and open store, drawing nothing. `texts_readable`
// tells whether its texts can be read at all; when not, nothing is packed. A post whose text's
// chain is damaged is left out and logged.
SubPass scan_sub(DoorState& s, PacketBuild& build, int sub_index, const SubBoard& sub,
                 TextStore& store, bool texts_readable, const PostIndex& posts);

// Creates MESSAGES.DAT, draws the heading and the e-mail row, and scans the subs, every file by
// its whole path. The index files are written at the end (not after an interrupt).
// Returns 0, or -1 when MESSAGES.DAT cannot be created (nothing is scanned then).
int scan_packet(DoorState& s, PacketBuild& build, int user_number, const ScanHook& after_sub = {});

// The pointers a scan moved go back to the last saved ones, so that a packet that never
// reached the caller cannot have them written by a later save of the same run.
void take_back_pointers(DoorState& s);

// build_packet with a hook after each sub's row.
void build_packet_with(DoorState& s, int user_number, const std::string& packet_name,
                       const std::string& start_dir, const std::string& speed_text,
                       const ScanHook& after_sub);
