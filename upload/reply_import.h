// The reply import driver: main-menu items 3 and 4.
#pragma once

#include <ctime>
#include <string>

struct DoorState;

class ReplyFile;
class FingerprintRecord;
struct Fingerprint;

void reply_import(DoorState& s, int user_number, const std::string& start_dir,
                  const std::string& speed_text);

// The import proper, from the reply message file already open in `file` (the work directory
// current): every reply posted, mailed or carried out, then the caller's records saved and the
// count shown. Leaves the start directory current and the file closed.
void import_reply_messages(DoorState& s, ReplyFile& file, int user_number,
                           const std::string& start_dir);
