// Start-up and run lifecycle of the door.
#pragma once

#include <string>
#include <vector>

// The result of check_host_files.
enum StartupResult : int {
    STARTUP_NO_CONFIG = 1,         // CONFIG.DAT cannot be opened
    STARTUP_NO_RESTORE = 2,        // restore.wwv (remote mode)
    STARTUP_NO_STAT = 3,           // stat.wwv (remote mode)
    STARTUP_NO_MODEM = 4,          // MODEM.DAT
    STARTUP_NO_SUBS = 5,           // SUBS.DAT
    STARTUP_NO_PORT = 6,           // serial port or carrier (remote mode)
    STARTUP_NO_TEMP_DIR = 7,       // CONFIG.DAT's temporary directory cannot be entered
    STARTUP_OK = 8,
    STARTUP_RECORD_MISMATCH = 9,   // CONFIG.DAT's user-record length is not this edition's
    STARTUP_SHORT_CONFIG = 10,     // CONFIG.DAT is shorter than its layout
};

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

// The packet file name for a system name: its first 8 characters, ".QWK", blanks made '_'.
std::string make_packet_name(const std::string& system_name);
// The base of the packet, reply packet and reply message names and of the BBS ID: the system
// name's first 8 characters with blanks, and characters no DOS file name can hold, made '_'.
std::string packet_base_name(const std::string& system_name);
// The work directory named by a CORVIDEX value: upper case, ending in a backslash.
std::string work_dir_from_env(const std::string& value);
// The banner line shown on the local screen at start-up.
std::string banner_text();
// The failure message lines of a result (empty for STARTUP_OK).
std::vector<std::string> startup_messages(StartupResult result);
inline constexpr const char* INVALID_USER_MESSAGE = "Corvidex/QWK Error : Invalid User Number.";
