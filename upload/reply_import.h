// SPDX-License-Identifier: Apache-2.0
// The reply import driver: main-menu items 3 and 4.
#pragma once

#include <ctime>
#include <string>

struct DoorState;

class ReplyFile;

void reply_import(DoorState& s, int user_number, const std::string& start_dir,
                  const std::string& speed_text);

// The import proper, from the reply message file already open in `file`: the packet read whole,
// then every reply posted, mailed or carried out and the caller's records saved in one change of
// the host's files, then every line shown and the count. When the change cannot be made nothing
// is stored and the caller is told to send the packet again. Leaves the file closed.
void import_reply_messages(DoorState& s, ReplyFile& file, int user_number,
                           const std::string& start_dir);
