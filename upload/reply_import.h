// The reply import driver: main-menu items 3 and 4.
#pragma once

#include <ctime>
#include <string>

class ReplyFile;
class FingerprintRecord;
struct Fingerprint;

void reply_import(int user_number, const std::string& start_dir, const std::string& speed_text);

// The import proper, from the reply message file already open in `file` (the work directory
// current): every reply posted, mailed or carried out, then the caller's records saved and the
// count shown. Leaves the start directory current and the file closed.
void import_reply_messages(ReplyFile& file, int user_number, const std::string& start_dir);

// Records one stored reply in the caller's record of imported replies, right after the reply
// was stored, so that the same reply sent again is skipped. True when recorded (no-write mode
// records nothing and answers true).
bool record_imported_reply(FingerprintRecord& record, const Fingerprint& reply, std::time_t when);
