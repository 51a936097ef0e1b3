// Private replies become e-mail: "#user" for a user of this BBS, "#user@node" for another node.
#pragma once

#include <string>

#include "download/qwk_layout.h"
#include "host/email.h"
#include "host/host_files.h"

struct DoorState;

// Stores a private reply as e-mail; true when stored (also in no-write mode, where nothing is
// written). `text` is the rebuilt host text.
// `title`, when not empty, is the whole subject (a QWKE line) and stands in for the header's.
bool mail_reply(DoorState& s, const QwkHeader& reply, const std::string& text, int user_number,
                const std::string& start_dir, const std::string& title = {},
                const HostStep& in_same_change = {});

// Reads "#user" and "@node" from the 25-character To field into the header's to_user and
// to_sys. Both are 0 when there is no "#", and both are 0 (an invalid address) when a number has
// more than 5 digits or is above 65535.
void parse_address(std::string_view to_field, MailHeader& mail);

// The text into the e-mail store, then the header into EMAIL.DAT. False when either fails.
bool store_local_mail(const DoorState& s, MailHeader& mail, const std::string& text);
// The same within a change of the host's files, with the receiver's waiting count raised in it.
HostResult store_local_mail(HostTransaction& tx, MailHeader& mail, const std::string& text);
