// Start-up and run lifecycle: command line, host checks, the caller, the work directory, the
// main menu, and the way back to the BBS.
#include "core/startup.h"

#include <cctype>
#include <cstdlib>

#include "apps/edition.h"
#include "config/door_config.h"
#include "core/change_dir.h"
#include "core/console_io.h"
#include "core/door_state.h"
#include "core/exit.h"
#include "core/main_menu.h"
#include "core/serial_port.h"
#include "core/setup_hints.h"
#include "host/host_user.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"
#include "settings/door_user.h"

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool can_open(const std::string& path, dos::OpenMode mode) {
    dos::File f;
    return f.open(path, mode);
}

// Whether the caller's line will be the door's own stdin/stdout, so that the local screen must
// go elsewhere. Decided before anything is printed, from the command line and CONFIG.DAT's port.
bool line_is_stdout(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (upper(argv[i]) == "LOCAL") return false;
    dos::File f;
    if (!f.open("CONFIG.DAT", dos::OpenMode::read_only)) return false;
    HostConfig config;
    f.read(config.bytes.data(), config.bytes.size());
    std::string name = "CORVIDEX_COM" + std::to_string(config.com_port());
    const char* line = std::getenv(name.c_str());
    return line != nullptr && std::string(line) == "stdio";
}

}  // namespace

std::string packet_base_name(const std::string& system_name) {
    // A dot would cut the BBS ID a reader names its reply packet after, and a slash or colon
    // would put the packet into another directory.
    static const std::string NOT_IN_FILE_NAMES = " ./\\:*?\"<>|+,;=[]";
    std::string base = system_name.substr(0, 8);
    for (char& c : base)
        if (static_cast<unsigned char>(c) < 0x20 || NOT_IN_FILE_NAMES.find(c) != std::string::npos)
            c = '_';
    return base;
}

std::string make_packet_name(const std::string& system_name) { return packet_base_name(system_name) + ".QWK"; }

std::string work_dir_from_env(const std::string& value) {
    std::string dir = upper(value);
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

std::string banner_text() {
    return std::string("Corvidex/QWK ") + EDITION_NAME + " edition, version " + DOOR_VERSION;
}

std::vector<std::string> startup_messages(StartupResult result) {
    switch (result) {
    case STARTUP_NO_CONFIG: return {"Corvidex/QWK Error : Config.dat NOT FOUND. "};
    case STARTUP_NO_RESTORE:
    case STARTUP_NO_STAT: return {"Corvidex/QWK Error : Shrink Files NOT FOUND. "};
    case STARTUP_NO_MODEM: return {"Corvidex/QWK Error : Modem.dat  NOT FOUND. "};
    case STARTUP_NO_SUBS: return {"Corvidex/QWK Error : Subs.dat File NOT FOUND. "};
    case STARTUP_NO_PORT:
        return {"Corvidex/QWK Error : Port Initialization. ", "Cannot Initialize COM Port or NO Carrier Detected."};
    case STARTUP_NO_TEMP_DIR: return {"Corvidex/QWK Error : Temp Directory NOT FOUND. "};
    case STARTUP_RECORD_MISMATCH: return {"Corvidex/QWK Error : USER.LST Record Size Mismatch."};
    case STARTUP_OK: break;
    }
    return {};
}

void parse_command_line(int argc, char** argv) {
    door.local_mode = 0;
    door.no_write = 0;
    console::newline();
    for (int i = 1; i < argc; ++i) {
        std::string word = upper(argv[i]);
        if (word == "LOCAL" && !door.local_mode) {
            door.local_mode = 1;
            console::write("Local Mode...Keyboard Input Accepted.");
            console::newline();
        } else if (word == "NOWRITE" && !door.no_write) {
            door.no_write = 1;
            console::write("Nowrite Mode...No Disk Writes.");
            console::newline();
        }
    }
}

StartupResult check_host_files() {
    {
        dos::File f;
        if (!f.open("CONFIG.DAT", dos::OpenMode::read_only)) return STARTUP_NO_CONFIG;
        door.host_config.bytes.fill(0);
        f.read(door.host_config.bytes.data(), door.host_config.bytes.size());
    }
    // A host whose user records are not this edition's size would have its USER.LST written
    // at the wrong offsets: refuse before anything is opened for writing.
    uint16_t record_length = door.host_config.user_record_length();
    if (record_length != 0 && record_length != USER_RECORD_SIZE) return STARTUP_RECORD_MISMATCH;

    if (!door.local_mode) {
        if (!can_open("restore.wwv", dos::OpenMode::read_write)) return STARTUP_NO_RESTORE;
        if (!can_open("stat.wwv", dos::OpenMode::read_write)) return STARTUP_NO_STAT;
    }
    std::string data_dir = door.host_config.data_dir();
    if (!can_open(data_dir + "MODEM.DAT", dos::OpenMode::read_write)) return STARTUP_NO_MODEM;
    if (!can_open(data_dir + "SUBS.DAT", dos::OpenMode::read_write)) return STARTUP_NO_SUBS;

    door.packet_name = make_packet_name(door.host_config.system_name());

    if (!door.local_mode) {
        if (port_open(door.host_config.com_port()) != 0) return STARTUP_NO_PORT;
        port_raise_dtr();
        if (!port_carrier()) return STARTUP_NO_PORT;
    }

    change_dir(door.start_dir);
    if (change_to_work_dir() != 0) return STARTUP_NO_TEMP_DIR;
    change_dir(door.start_dir);
    return STARTUP_OK;
}

void read_port_speed() {
    door.port_speed = 0;
    dos::File f;
    if (!f.open(modem_dat_path(), dos::OpenMode::read_write)) return;
    int64_t size = f.length();
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    long got = bytes.empty() ? 0 : f.read(bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    door.port_speed = modem_port_speed(bytes);
}

void enter_door() {
    const char* env = std::getenv("CORVIDEX");
    if (env != nullptr && *env != '\0') {
        // An empty value would make the drive's root the work directory; one too long for the
        // configuration field would lose its end. Either keeps CONFIG.DAT's directory.
        std::string dir = work_dir_from_env(env);
        if (dir.size() < config_dat::DIR_LEN) door.host_config.set_temp_dir(dir);
    }
    clean_work_dir(door.start_dir);
    door.max_messages = read_max_messages(door.speed_text);
    main_menu(door.user_number, door.packet_name, door.start_dir, door.speed_text);
}

void door_main(int argc, char** argv) {
    console::init(line_is_stdout(argc, argv));
    door.start_dir = dos::current_dir();
    parse_command_line(argc, argv);
    StartupResult result = check_host_files();
    console::write(banner_text());
    console::newline();

    if (result == STARTUP_OK) {
        // A change a killed door left half made is undone before this run reads anything.
        if (HostResult r = recover_journal(door_host_context()); !r.ok())
            event_log::write("start: the journal of an unfinished change was not rolled back: " + describe(r));
        show_config_warnings();
        int16_t user_number = 0;
        std::string speed_text;
        change_dir(door.start_dir);
        read_chain_info(user_number, speed_text);
        read_port_speed();
        if (door.user_number <= 0) {
            send_text(1, INVALID_USER_MESSAGE);
        } else {
            find_door_user(door.start_dir);
            enter_door();
            clean_work_dir(door.start_dir);
        }
        door_clock::pause_s(2);
    } else {
        for (const std::string& line : startup_messages(result)) send_text(1, line);
        show_local_hint(startup_hint(result));
    }

    if (!door.local_mode) port_close();
    console::restore();
    std::exit(0);
}
