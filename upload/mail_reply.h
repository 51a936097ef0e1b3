// SPDX-License-Identifier: Apache-2.0
// Private replies become e-mail: "#user" for a user of this BBS, "#user@node" for another node.
#pragma once

#include <string>

#include "download/qwk_layout.h"
#include "host/email.h"
#include "host/host_files.h"

struct DoorState;

// One private reply on its way to e-mail, in the same three steps as a post: decide_mail (the
// address), make_mail (the file work inside a change the caller began), show_mail (the lines).
struct MailReply {
    enum class Outcome {
        refused,      // the address, or the mail base refused it before anything was written
        no_mail_dat,  // the mail base cannot be had: "Cannot Access EMAIL.DAT"
        stored,       // in the change (stored once the change commits)
        silent,       // stored in no-write mode: nothing is shown
    };
    Outcome outcome = Outcome::refused;
    MailHeader mail;
    std::string why;  // refused: the red line
};

// The header and the address: false (the outcome says why) when the mail is not to be sent.
bool decide_mail(const DoorState& s, const QwkHeader& reply, const std::string& text,
                 int user_number, const std::string& whole_title, MailReply& mail);
// The mail within `tx`: the text, the header and the receiver's count, or the network record.
// HOST_OK with the outcome set (stored, or refused before anything of it was written); any other
// result leaves the change unusable: roll it back. Mail for the caller moves the run's counts.
HostResult make_mail(DoorState& s, HostTransaction& tx, const std::string& text, int user_number,
                     MailReply& mail);
void show_mail(const MailReply& mail);

// Stores a private reply as e-mail in a change of its own; true when stored (also in no-write
// mode, where nothing is written). `text` is the rebuilt host text.
// `title`, when not empty, is the whole subject (a QWKE line) and stands in for the header's.
bool mail_reply(DoorState& s, const QwkHeader& reply, const std::string& text, int user_number,
                const std::string& title = {});

// Reads "#user" and "@node" from the 25-character To field into the header's to_user and
// to_sys. Both are 0 when there is no "#", and both are 0 (an invalid address) when a number has
// more than 5 digits or is above 65535.
void parse_address(std::string_view to_field, MailHeader& mail);

// The text into the e-mail store, then the header into EMAIL.DAT. False when either fails.
bool store_local_mail(const DoorState& s, MailHeader& mail, const std::string& text);
// The same within a change of the host's files, with the receiver's waiting count raised in it.
HostResult store_local_mail(HostTransaction& tx, MailHeader& mail, const std::string& text);
