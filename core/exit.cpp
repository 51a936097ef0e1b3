// The ways out of a door run: writing the caller's record back after a transfer, cleaning the
// work directory, and ending the door.
#include "core/exit.h"

#include <cstdlib>

#include "core/change_dir.h"
#include "core/console_io.h"
#include "core/door_state.h"
#include "core/serial_port.h"
#include "download/commit.h"
#include "host/host_user.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"
#include "platform/stop_signal.h"

namespace {

// Packet files the door itself writes; a local run keeps the packet archive and any reply
// packet for the sysop to look at. The news file is a packet part too, so it goes with them.
const char* const LOCAL_PATTERNS[] = {"*.dat", "*.ndx", "blt*.*", "hello.*", "goodbye.*", "out*.*", "*.id", "bbsnews"};

void delete_matching(const char* pattern) {
    for (const dos::FindEntry& e : dos::find_files(pattern)) {
        // A link is removed as a link (never followed): one left by an unpacked reply packet
        // must not survive to redirect the next packet's files.
        if (e.is_dir || e.hidden) continue;
        dos::remove_file(e.name);
    }
}

}  // namespace

void save_user_and_pointers(int user_number, const std::string& back_path) {
    change_dir(back_path);
    send_ansi(ansi::RESET);
    if (!door.no_write) commit_download(user_number);
    store_user_fields();

    dos::File f;
    if (f.open(user_lst_path(), dos::OpenMode::read_write)) {
        int64_t offset = static_cast<int64_t>(user_number) * static_cast<int64_t>(USER_RECORD_SIZE);
        // Only at the caller's own offset: a failed seek must not overwrite another record.
        if (user_number > 0 && f.seek(offset) && !door.no_write)
            f.write(door.host_user.bytes.data(), door.host_user.bytes.size());
        f.close();
        door_clock::pause_s(3);
    }

    change_to_work_dir();
    if (door.logoff_after) end_door(back_path);
}

int clean_work_dir(const std::string& back_path) {
    if (change_to_work_dir() == 0) {
        if (door.local_mode) {
            for (const char* pattern : LOCAL_PATTERNS) delete_matching(pattern);
        } else {
            delete_matching("*.*");
        }
    }
    return change_dir(back_path);
}

void end_door(const std::string& back_path) {
    const int sig = stop_signal::pending();
    clean_work_dir(back_path);
    if (sig != 0)
        event_log::write(std::string("session end: ") + stop_signal::name(sig) + " from the BBS");
    else if (door.logoff_after)
        event_log::write("session end: logoff");
    else
        event_log::write("session end: carrier lost");
    if (door.logoff_after) {
        send_text(1, "");
        send_ansi(ansi::BLUE);
        send_text(1, "Logoff Option Selected.....Thanks For Using Corvidex/QWK.");
        send_ansi(ansi::RED);
        send_text(0, "Dropping Carrier From ");
        send_ansi(ansi::CYAN);
        send_text(1, door.host_config.system_name());
        send_ansi(ansi::RESET);
        door_clock::pause_s(3);
        if (!door.local_mode) {
            // Repeated so that a slow modem sees the line drop.
            for (int i = 0; i < 100; ++i) port_drop_dtr();
            door_clock::pause_s(3);
        }
    }
    if (!door.local_mode) port_close();
    console::restore();
    std::exit(0);
}
