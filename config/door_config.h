// corvidex.cfg: the sysop's door configuration file, written by corvset and read by the doors.
#pragma once

#include <cstdint>
#include <string>

// The message limit for a connection speed text ("2400", or "KB" at the local keyboard);
// 0 = no limit. corvidex.cfg is read in the current directory.
int16_t read_max_messages(const std::string& speed);
