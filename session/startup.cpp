// SPDX-License-Identifier: Apache-2.0
// Start-up and run lifecycle: command line, host checks, the caller, the work directory, the
// main menu, and the way back to the BBS.
#include "session/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/door_config.h"
#include "core/caller_charset.h"
#include "core/console_io.h"
#include "core/door_host.h"
#include "core/exit.h"
#include "core/serial_port.h"
#include "host/edition.h"
#include "host/host_user.h"
#include "platform/adapters.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"
#include "platform/pc/line.h"
#include "platform/stop_signal.h"
#include "platform/text.h"
#include "session/main_menu.h"
#include "session/running_door.h"
#include "session/setup_hints.h"
#include "settings/door_user.h"

namespace {

// What made start-up fail, for the log: the file (as the host names it and as Linux finds it)
// and the system's error text.
std::string failure_detail;
long config_dat_size = 0;  // a CONFIG.DAT refused as too short

std::string linux_name(const std::string& dos_path) {
    std::string linux_path = dos::resolve(dos_path);
    return linux_path.empty() || linux_path == dos_path ? dos_path
                                                        : dos_path + " (" + linux_path + ")";
}

void note_failure(const std::string& what, const std::string& dos_path, int error_number) {
    failure_detail = what + " " + linux_name(dos_path);
    if (error_number != 0) failure_detail += std::string(": ") + std::strerror(error_number);
}

bool can_open(const std::string& path, dos::OpenMode mode) {
    dos::File f;
    errno = 0;
    if (f.open(path, mode)) return true;
    // A path that does not resolve (an unmapped drive) sets no error of its own.
    note_failure("cannot open", path, errno != 0 ? errno : ENOENT);
    return false;
}

// The descriptor of a line that is usable before any UART check (stdio or an inherited
// descriptor), for telling a remote caller why the door cannot start; -1 for a serial device.
// Without CONFIG.DAT's port, the first such line of COM1 to COM4.
int early_line_fd(int com_port) {
    for (int com = 1; com <= 4; ++com) {
        if (com_port != 0 && com != com_port) continue;
        const std::string setting = pc::line_setting(com);
        if (setting == "stdio") return 1;
        if (setting.rfind("fd:", 0) == 0) {
            char* end = nullptr;
            errno = 0;
            long fd = std::strtol(setting.c_str() + 3, &end, 10);
            if (errno == 0 && end != setting.c_str() + 3 && *end == '\0' && fd >= 0 &&
                fd <= INT_MAX)
                return static_cast<int>(fd);
        }
    }
    return -1;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the caller is gone: nothing more to tell
        done += static_cast<std::size_t>(n);
    }
}

// A start-up failure's line to a remote caller: through the port when it is open, else straight
// onto a stdio or descriptor line (the local screen already has them from send_text).
void tell_caller(const std::string& line) {
    if (door.local_mode) return;
    if (port_number() != 0) return;  // send_text has sent it
    const int fd = early_line_fd(door.host_config.com_port());
    if (fd < 0) return;
    write_all(fd, line + "\r\n");
}

// How the sysop knows this line in the log: CORVIDEX_NODE, else the port, else local.
std::string node_name() {
    const char* node = std::getenv("CORVIDEX_NODE");
    if (node != nullptr && *node != '\0') return std::string("node ") + node;
    if (door.local_mode) return "local";
    int com = door.host_config.com_port();
    return com >= 1 && com <= 4 ? "COM" + std::to_string(com) : "remote";
}

const char* const HELP_TEXT =
    "Usage: %s [LOCAL] [NOWRITE]\n"
    "Corvidex/QWK, the offline-mail (QWK) door for WWIV 4.2x BBSes. The BBS starts it in its own\n"
    "directory, where chain.txt and CONFIG.DAT lie, for the caller on line.\n"
    "\n"
    "  LOCAL     the caller sits at the local keyboard (no port, no swap files)\n"
    "  NOWRITE   nothing is written to the BBS's files\n"
    "  --help    this text;  --version  the edition and version\n"
    "\n"
    "Environment:\n"
    "  CORVIDEX            the work directory (instead of CONFIG.DAT's temporary one)\n"
    "  CORVIDEX_COM1..4    the line of the COM port: a device, stdio, fd:N or none\n"
    "  CORVIDEX_DRIVE_C    the Linux directory of a DOS drive (any letter)\n"
    "  CORVIDEX_CONSOLE    the local screen: a device or none\n"
    "  CORVIDEX_LOG        the log file (default: corvidex.log here), none or syslog\n"
    "  CORVIDEX_SYSLOG     yes: every log line to syslog as well\n"
    "  CORVIDEX_NODE       the node's name in the log\n"
    "  CORVIDEX_LOCK_WAIT  seconds to wait for another node's lock (default 30)\n"
    "  CORVIDEX_TIME_SCALE factor for every pause and time-out (default 1; for tests)\n"
    "  CORVIDEX_FAIL_WRITE N: the Nth file write fails (for tests)\n"
    "  CORVIDEX_POWER_CUT  N,SEED: a power cut at the Nth write or sync (for tests);\n"
    "  CORVIDEX_POWER_CUT_LOG a file that gets a letter for each such moment\n"
    "  CORVIDEX_CHARSET    the callers' terminals: cp437 (default), utf8 or auto\n"
    "\n"
    "The sysop's guide: %s; and man corvidex64.\n";

// --help and --version answer before anything is opened, changed or checked.
bool answer_info_request(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--version") {
            std::printf("%s\n", banner_text().c_str());
            return true;
        }
        if (word == "--help" || word == "-h") {
            std::string guide = adapters::guide_for(adapters::own_program());
            if (guide.empty()) guide = "docs/sysop.md in the source tree";
            std::printf(HELP_TEXT, argc > 0 ? argv[0] : "corvidex64", guide.c_str());
            return true;
        }
    }
    return false;
}

// Whether the caller's line may be the door's own stdin/stdout, so that the local screen must
// go elsewhere. Decided before anything is printed, from the command line alone: a COM port
// set to stdio makes stdout the caller's, also when CONFIG.DAT (which names the port) is
// missing or names another, so that no sysop's line reaches the caller.
bool line_is_stdout(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (upper(argv[i]) == "LOCAL") return false;
    for (int com = 1; com <= 4; ++com)
        if (pc::line_setting(com) == "stdio") return true;
    return false;
}

}  // namespace

std::string banner_text() {
    return std::string("Corvidex/QWK ") + EDITION_NAME + " edition, version " + DOOR_VERSION;
}

std::vector<std::string> startup_messages(StartupResult result) {
    switch (result) {
        case STARTUP_NO_CONFIG:
            return {"Corvidex/QWK Error : Config.dat NOT FOUND. "};
        case STARTUP_NO_RESTORE:
        case STARTUP_NO_STAT:
            return {"Corvidex/QWK Error : Shrink Files NOT FOUND. "};
        case STARTUP_NO_MODEM:
            return {"Corvidex/QWK Error : Modem.dat  NOT FOUND. "};
        case STARTUP_NO_SUBS:
            return {"Corvidex/QWK Error : Subs.dat File NOT FOUND. "};
        case STARTUP_NO_PORT:
            return {"Corvidex/QWK Error : Port Initialization. ",
                    "Cannot Initialize COM Port or NO Carrier Detected."};
        case STARTUP_NO_TEMP_DIR:
            return {"Corvidex/QWK Error : Temp Directory NOT FOUND. "};
        case STARTUP_RECORD_MISMATCH:
            return {"Corvidex/QWK Error : USER.LST Record Size Mismatch."};
        case STARTUP_SHORT_CONFIG:
            return {"Corvidex/QWK Error : Config.dat Too Short (" +
                    std::to_string(config_dat_size) + " Bytes). "};
        case STARTUP_OK:
            break;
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
    // The console hears of the mode here; the caller's ANSI and character set come later.
    set_caller_terminal(CallerTerminal{!door.local_mode, Charset::cp437, false});
}

namespace {

// CONFIG.DAT into door.host_config, whole.
StartupResult read_config_dat() {
    dos::File f;
    errno = 0;
    if (!f.open("CONFIG.DAT", dos::OpenMode::read_only)) {
        note_failure("cannot open", "CONFIG.DAT", errno != 0 ? errno : ENOENT);
        return STARTUP_NO_CONFIG;
    }
    door.host_config.bytes.fill(0);
    long got = f.read(door.host_config.bytes.data(), door.host_config.bytes.size());
    // A cut file would leave the directories and archivers it lacks empty, and the door
    // would fail later, half-way through a packet.
    if (got != static_cast<long>(door.host_config.bytes.size())) {
        config_dat_size = got < 0 ? 0 : got;
        failure_detail = "CONFIG.DAT is " + std::to_string(config_dat_size) +
                         " bytes, shorter than its layout of " +
                         std::to_string(door.host_config.bytes.size()) + " bytes";
        return STARTUP_SHORT_CONFIG;
    }
    return STARTUP_OK;
}

// The remote caller's port, open with DTR raised and a carrier on it.
StartupResult open_caller_port() {
    const int com = door.host_config.com_port();
    const int rc = port_open(com);
    if (rc != 0) {
        const std::string setting = pc::line_setting(com);
        failure_detail = "COM" + std::to_string(com) + " (CORVIDEX_COM" + std::to_string(com) +
                         (setting.empty() ? std::string(" unset") : "=" + setting) + "): " +
                         (rc == 1 ? "not a port from 1 to 4" : "no line answers at that port");
        return STARTUP_NO_PORT;
    }
    port_raise_dtr();
    if (!port_carrier()) {
        failure_detail = "COM" + std::to_string(com) + ": no carrier";
        return STARTUP_NO_PORT;
    }
    return STARTUP_OK;
}

// Every packet is built in the work directory, and its programs run there: it must be a
// directory the door can enter.
StartupResult check_work_dir() {
    const std::string work = dos::resolve(door_work_dir(door));
    errno = 0;
    struct stat st;
    if (work.empty() || ::stat(work.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(work.c_str(), X_OK) != 0) {
        const int err = errno != 0 ? errno : work.empty() ? ENOENT : ENOTDIR;
        note_failure("cannot enter the work directory", door.host_config.temp_dir(), err);
        return STARTUP_NO_TEMP_DIR;
    }
    return STARTUP_OK;
}

}  // namespace

StartupResult check_host_files() {
    failure_detail.clear();
    if (StartupResult r = read_config_dat(); r != STARTUP_OK) return r;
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
        if (StartupResult r = open_caller_port(); r != STARTUP_OK) return r;
    }
    return check_work_dir();
}

void read_port_speed() {
    door.port_speed = 0;
    dos::File f;
    if (!f.open(modem_dat_path(door_read_context(door)), dos::OpenMode::read_write)) return;
    std::string bytes;
    (void)dos::read_whole(f, bytes);  // unreadable: no speed, as with no file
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
    clean_work_dir(door);
    door.max_messages = read_max_messages(door.speed_text, door_bbs_dir(door));
    main_menu(door.user_number, door.packet_name, door.start_dir, door.speed_text);
}

namespace {

// Everything a run sets up before the host's files are looked at: a fresh state, the log, the
// console, the command line's modes, the stop signals and the adapters.
void prepare_run(int argc, char** argv) {
    door = DoorState{};  // each run starts from a fresh state, as a fresh process has
    set_lost_line_handler([] { end_door(door); });
    // Named from the BBS directory now, before the door moves to its work directory; corvidex.cfg
    // may name another place (CORVIDEX_LOG still overrides it).
    event_log::use_default_file(DEFAULT_LOG_FILE);
    {
        DoorConfig config;
        if (read_door_config(config) == 0) event_log::use_configured(config.log);
    }
    console::init(line_is_stdout(argc, argv));
    door.start_dir = dos::current_dir();
    parse_command_line(argc, argv);
    // A BBS ends a remote door with a signal at a hang-up or a time limit; at the local
    // keyboard Ctrl-C keeps ending the door at once.
    if (!door.local_mode) stop_signal::install();
    // The archivers and dsz named in the host's configuration are the adapters beside the door.
    adapters::put_first_on_path();
}

// The caller's number, terminal, character set and speed, from the BBS's files and corvidex.cfg.
void read_caller() {
    int16_t user_number = 0;
    std::string speed_text;
    read_chain_info(door, user_number, speed_text);
    {
        CallerTerminal terminal = caller_terminal();
        terminal.ansi = door.ansi > 0;
        set_caller_terminal(terminal);
    }
    {
        DoorConfig config;
        (void)read_door_config(config,
                               door_bbs_dir(door));  // no file: the defaults, cp437 among them
        settle_caller_charset(door, config.charset);
        door.fit_to_time_left = config.time_fit;
    }
    read_port_speed();
}

void refuse_invalid_user() {
    // The caller hears the message alone; the sysop learns which file to look at.
    const std::string reason = invalid_user_reason(door);
    send_line(INVALID_USER_MESSAGE);
    show_local_hint(reason);
    event_log::write(std::string("start-up failed: ") + INVALID_USER_MESSAGE + " (" + reason + ")");
}

void log_session_start() {
    event_log::set_session(node_name(), door.user_number, door.user.name);
    event_log::write(std::string("session start: ") + (door.local_mode ? "local" : "remote") +
                     ", speed " + door.speed_text + (door.no_write ? ", NOWRITE" : ""));
}

// The run once the host's files have passed their checks.
void run_session() {
    // A change a killed door left half made is undone before this run reads anything.
    if (HostResult r = recover_journal(door_host_context(door)); !r.ok())
        event_log::write("start: the journal of an unfinished change was not rolled back: " +
                         describe(r));
    for (const std::string& warning : config_warnings()) {
        show_local_hint(warning);
        event_log::write("warning: " + warning);
    }
    read_caller();
    if (door.user_number <= 0) {
        refuse_invalid_user();
    } else {
        log_session_start();
        find_door_user(door);
        enter_door();
        clean_work_dir(door);
        event_log::write("session end: back to the BBS");
    }
    door_clock::pause_s(2);
}

// The log's line for a failed start-up: the message, what failed, and the sysop's hint.
std::string failure_log_entry(const std::vector<std::string>& lines, const std::string& hint) {
    std::string entry = "start-up failed: " + (lines.empty() ? std::string() : lines[0]);
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    if (!failure_detail.empty()) entry += " (" + failure_detail + ")";
    if (!hint.empty()) entry += "; " + hint;
    return entry;
}

void report_startup_failure(StartupResult result) {
    // The caller gets the message's first line and nothing of the sysop's: no path, no
    // setting, no error text. The rest goes to the local screen and the log.
    const std::vector<std::string> lines = startup_messages(result);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0)
            send_line(lines[i]);
        else
            show_local_hint(lines[i]);
    }
    if (!lines.empty()) tell_caller(lines[0]);
    if (!failure_detail.empty()) show_local_hint("start-up failed: " + failure_detail);
    // The sysop's hint goes into the log too: on a remote line there is often no screen.
    const std::string hint = startup_hint(result);
    event_log::write(failure_log_entry(lines, hint));
    show_local_hint(hint);
}

[[noreturn]] void leave_door() {
    if (!door.local_mode) port_close();
    console::restore();
    std::exit(0);
}

}  // namespace

void door_main(int argc, char** argv) {
    if (answer_info_request(argc, argv)) std::exit(0);
    prepare_run(argc, argv);
    const StartupResult result = check_host_files();
    event_log::set_session(node_name(), 0, "");
    console::write(banner_text());
    console::newline();
    if (result == STARTUP_OK)
        run_session();
    else
        report_startup_failure(result);
    leave_door();
}
