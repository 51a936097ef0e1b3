// SPDX-License-Identifier: Apache-2.0
// Start-up and run lifecycle of the door.
#pragma once

#include <string>
#include <vector>

#include "core/packet_names.h"
#include "core/work_dir.h"
#include "session/startup_result.h"

// The log file when CORVIDEX_LOG does not name one: in the BBS directory, beside CONFIG.DAT.
inline constexpr const char* DEFAULT_LOG_FILE = "corvidex.log";

// The program's entry: never returns; the process exit code is always 0.
[[noreturn]] void door_main(int argc, char** argv);

// Sets door.local_mode and door.no_write from the words LOCAL and NOWRITE (any case).
void parse_command_line(int argc, char** argv);
// Reads CONFIG.DAT into door.host_config, checks the host files, builds door.packet_name,
// opens the port (remote mode) and checks the work directory.
StartupResult check_host_files();
// door.port_speed from MODEM.DAT (0 when the file is too short or missing).
void read_port_speed();
// Settles and empties the work directory, reads the message limit, runs the main menu.
void enter_door();

// The banner line shown on the local screen at start-up.
std::string banner_text();
// The failure message lines of a result (empty for STARTUP_OK).
std::vector<std::string> startup_messages(StartupResult result);
inline constexpr const char* INVALID_USER_MESSAGE = "Corvidex/QWK Error : Invalid User Number.";
