// SPDX-License-Identifier: Apache-2.0
// Local-screen messages naming the setting a sysop has to fix when the door cannot go on.
#include "session/setup_hints.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "config/door_config.h"
#include "core/work_dir.h"
#include "host/edition.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "session/running_door.h"
#include "settings/program_hints.h"

namespace {

bool has_drive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

std::string unmapped_drive_hint(const std::string& dos_path) {
    if (!has_drive(dos_path)) return {};
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    std::string var = std::string("CORVIDEX_DRIVE_") + letter;
    std::string drive = std::string(1, letter) + ":";
    const char* value = std::getenv(var.c_str());
    if (value == nullptr || *value == '\0')
        return dos_path + ": drive " + drive + " is not mapped; set " + var +
               " to the Linux directory of that drive";
    if (!dos::dir_exists(drive + "\\"))
        return dos_path + ": drive " + drive + " is mapped to " + value +
               ", which is not a directory; correct " + var;
    return {};
}

std::string config_dir_hint(const std::string& dir, const std::string& setting,
                            const std::string& file) {
    std::string hint = unmapped_drive_hint(dir);
    if (!hint.empty()) return hint;
    std::string shown = dir.empty() ? std::string("(empty)") : dir;
    if (!dir.empty() && !dos::dir_exists(dir))
        return shown + ": no such directory (from " + dos::current_dir() + "); " + setting +
               " in CONFIG.DAT names it";
    if (file.empty()) return {};
    if (!dos::file_exists(dir + file))
        return dir + file + ": not found; " + setting + " in CONFIG.DAT names its directory";
    return dir + file + ": cannot be opened for reading and writing; check its permissions";
}

std::string startup_hint(StartupResult result) {
    const HostConfig& config = door.host_config;
    switch (result) {
        case STARTUP_NO_CONFIG:
            return "CONFIG.DAT: not found in " + dos::current_dir() +
                   "; start the door from the BBS directory";
        case STARTUP_NO_RESTORE:
        case STARTUP_NO_STAT:
            return std::string(result == STARTUP_NO_RESTORE ? "restore.wwv" : "stat.wwv") +
                   ": not found in " + dos::current_dir() +
                   "; the BBS leaves it there while a door runs (LOCAL runs the door without it)";
        case STARTUP_NO_MODEM:
            return config_dir_hint(config.data_dir(), "the data directory", "MODEM.DAT");
        case STARTUP_NO_SUBS:
            return config_dir_hint(config.data_dir(), "the data directory", "SUBS.DAT");
        case STARTUP_NO_PORT: {
            int com = config.com_port();
            if (com < 1 || com > 4)
                return "CONFIG.DAT names COM" + std::to_string(com) +
                       ", which the door cannot use; the BBS's port must be COM1 to COM4";
            std::string var = "CORVIDEX_COM" + std::to_string(com);
            const char* value = std::getenv(var.c_str());
            if (value == nullptr || *value == '\0')
                return "COM" + std::to_string(com) + ": " + var +
                       " is not set, so the line is /dev/ttyS" + std::to_string(com - 1) +
                       ", which cannot be opened or has no carrier; set " + var +
                       " (stdio, fd:N or a device path)";
            return "COM" + std::to_string(com) + ": the line " + var + "=" + value +
                   " cannot be opened or has no carrier";
        }
        case STARTUP_NO_TEMP_DIR:
            return config_dir_hint(config.temp_dir(), "the temporary directory");
        case STARTUP_RECORD_MISMATCH: {
            unsigned length = config.user_record_length();
            std::string other = length == 832 ? "corvidex64" : length == 700 ? "corvidex32" : "";
            return "CONFIG.DAT gives USER.LST records of " + std::to_string(length) +
                   " bytes; this " + EDITION_NAME + " edition needs " +
                   std::to_string(USER_RECORD_SIZE) +
                   (other.empty() ? std::string("; neither edition fits this host")
                                  : "; run " + other + " instead");
        }
        case STARTUP_SHORT_CONFIG:  // the message names the size; the log names the layout's
        case STARTUP_OK:
            break;
    }
    return {};
}

std::vector<std::string> config_warnings() {
    std::vector<std::string> out;
    const HostConfig& config = door.host_config;
    // Both are needed only once a packet is built or a reply imported: say so at start-up.
    for (auto [dir, setting] : {std::pair{config.msgs_dir(), "the message directory"},
                                std::pair{config.gfiles_dir(), "the gfiles directory"}}) {
        std::string hint = config_dir_hint(dir, setting);
        if (!hint.empty()) out.push_back(hint);
    }
    const char* env = std::getenv("CORVIDEX");
    if (env != nullptr && *env != '\0') {
        std::string dir = work_dir_from_env(env);
        std::string hint = unmapped_drive_hint(dir);
        if (hint.empty() && dir.size() < config_dat::DIR_LEN && !dos::dir_exists(dir))
            hint = dir + ": no such directory; the CORVIDEX variable names the work directory";
        if (!hint.empty()) out.push_back("CORVIDEX=" + hint);
    }
    DoorConfig door_config;
    if (read_door_config(door_config) == 0) {
        std::string refusal = door_config_refusal(door_config);
        if (!refusal.empty()) out.push_back(refusal);
    }
    return out;
}

void show_config_warnings() {
    for (const std::string& hint : config_warnings()) show_local_hint(hint);
}
