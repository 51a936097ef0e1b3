// Transfer protocol and compression choice: display names and command templates.
#pragma once

#include <string>

// "XMODEM", "YMODEM", the upper-cased NEXTERN.DAT description, or "NONE".
std::string protocol_name(int protocol, const std::string& start_dir);
// The archiver entry's extension in upper case padded to 20 characters, or "NONE".
std::string archiver_display_name(int index);
