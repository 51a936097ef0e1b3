// The door user file corvidex.usr: the caller's own settings, found by name at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "settings/door_user_record.h"

// Loads or creates the caller's record into door.door_user, then realigns it with SUBS.DAT.
void find_door_user(const std::string& start_dir);
