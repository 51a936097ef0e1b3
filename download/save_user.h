// Making a finished transfer permanent: the commit of a delivered packet and the caller's record
// written back as one change of the host's files.
#pragma once

#include <string>

struct DoorState;

// Commits the delivered packet (if any) and writes the caller's record back, as one change: a
// failure of either leaves both undone.
void save_user_and_pointers(DoorState& s, int user_number, const std::string& back_path);
