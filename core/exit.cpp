// SPDX-License-Identifier: Apache-2.0
// The ways out of a door run: writing the caller's record back after a transfer, cleaning the
// work directory, and ending the door.
#include "core/exit.h"

#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "core/console_io.h"
#include "core/door_state.h"
#include "core/serial_port.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"
#include "platform/stop_signal.h"

namespace {

// Files kept out of a packet while it is packed (see set_aside_work_file).
constexpr const char* ASIDE_DIR = ".corvidex-aside";

// Packet files the door itself writes; a local run keeps the packet archive and any reply
// packet for the sysop to look at. The news file is a packet part too, so it goes with them.
// How long, in real seconds, the way out looks for a hang-up behind a stop signal.
constexpr double HANG_UP_LOOK_S = 0.2;

const char* const LOCAL_PATTERNS[] = {"*.dat",     "*.ndx",  "blt*.*", "hello.*",
                                      "goodbye.*", "out*.*", "*.id",   "bbsnews"};

void delete_matching(const std::string& work, const char* pattern) {
    for (const dos::FindEntry& e : dos::find_files(work + pattern)) {
        // A link is removed as a link (never followed): one left by an unpacked reply packet
        // must not survive to redirect the next packet's files.
        if (e.is_dir || e.hidden) continue;
        dos::remove_file(work + e.name);
    }
}

std::set<std::string> hidden_entries(const std::string& work) {
    std::set<std::string> names;
    if (DIR* d = opendir(work.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] == '.' && strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);  // never through a link: nftw runs with FTW_PHYS
    return 0;
}

// A private extraction directory of an adapter: ".pkunzip-" or ".arj-" and six characters.
bool is_adapter_dir(const std::string& name) {
    for (const char* prefix : {".pkunzip-", ".arj-"}) {
        std::size_t n = strlen(prefix);
        if (name.size() == n + 6 && name.compare(0, n, prefix) == 0) return true;
    }
    return false;
}

// What the packet and the adapters brought in and the patterns never match (hidden names).
void remove_hidden_leftovers(const DoorState& s, const std::string& work) {
    for (const std::string& name : hidden_entries(work)) {
        struct stat st;
        const std::string path = work + name;
        if (lstat(path.c_str(), &st) != 0) continue;
        const bool adapter_dir = S_ISDIR(st.st_mode) && is_adapter_dir(name);
        if (name == ASIDE_DIR) continue;  // the sysop's files, kept out of a packet
        if (!adapter_dir && (!s.hidden_entries_noted || s.sysop_hidden_entries.count(name) != 0))
            continue;
        nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

}  // namespace

bool set_aside_work_file(const DoorState& s, const std::string& name) {
    const std::string work = door_work_dir(s);
    const std::string aside = work + ASIDE_DIR;
    for (const dos::FindEntry& e : dos::find_files(work + name)) {
        if (e.is_dir || e.hidden) continue;
        if (!dos::dir_exists(aside) && dos::make_dir(aside) != 0) return false;
        return dos::rename_file(work + e.name, aside + "/" + e.name) == 0;
    }
    return false;
}

int bring_back_work_files(const DoorState& s) {
    const std::string work = door_work_dir(s);
    const std::string aside = work + ASIDE_DIR;
    if (!dos::dir_exists(aside)) return 0;
    int left = 0;
    for (const dos::FindEntry& e : dos::find_files(aside + "/*.*")) {
        if (e.is_dir) continue;
        if (dos::rename_file(aside + "/" + e.name, work + e.name) != 0) {
            event_log::write("work directory: " + e.name + " could not be put back from " +
                             ASIDE_DIR + " (the name is taken); it stays there");
            ++left;
        }
    }
    if (left == 0) rmdir(dos::resolve(aside).c_str());
    return left;
}

void note_hidden_work_entries(DoorState& s) {
    s.sysop_hidden_entries = hidden_entries(door_work_dir(s));
    s.hidden_entries_noted = true;
}

int clean_work_dir(const DoorState& s) {
    const std::string work = door_work_dir(s);
    if (dos::dir_exists(work)) {
        // A door ended while it packed left them aside: back first, then the usual rules.
        (void)bring_back_work_files(s);  // what stays is logged and tried again next time
        if (s.local_mode) {
            for (const char* pattern : LOCAL_PATTERNS) delete_matching(work, pattern);
        } else {
            delete_matching(work, "*.*");
        }
        remove_hidden_leftovers(s, work);
    }
    return 0;
}

void end_door(const DoorState& s) {
    const int sig = stop_signal::pending();
    // A BBS that sees the caller hang up often ends the door with a signal too; the hang-up came
    // first when the line itself is down (the device notices it a moment later than the signal).
    const bool hung_up = sig != 0 && !s.local_mode && port_line_dropped(HANG_UP_LOOK_S) != 0;
    clean_work_dir(s);
    if (hung_up)
        event_log::write(std::string("session end: carrier lost (then ") + stop_signal::name(sig) +
                         " from the BBS)");
    else if (sig != 0)
        event_log::write(std::string("session end: ") + stop_signal::name(sig) + " from the BBS");
    else if (s.logoff_after)
        event_log::write("session end: logoff");
    else
        event_log::write("session end: carrier lost");
    if (s.logoff_after) {
        send_line("");
        send_ansi(ansi::BLUE);
        send_line("Logoff Option Selected.....Thanks For Using Corvidex/QWK.");
        send_ansi(ansi::RED);
        send_text("Dropping Carrier From ");
        send_ansi(ansi::CYAN);
        send_line(s.host_config.system_name());
        send_ansi(ansi::RESET);
        door_clock::pause_s(3);
        if (!s.local_mode) {
            // Repeated so that a slow modem sees the line drop.
            for (int i = 0; i < 100; ++i) port_drop_dtr();
            door_clock::pause_s(3);
        }
    }
    if (!s.local_mode) port_close();
    console::restore();
    std::exit(0);
}
