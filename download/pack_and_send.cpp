// SPDX-License-Identifier: Apache-2.0
// Completing the packet in the work directory, packing it with the caller's archiver, sending it
// with the caller's protocol, and saving the pointers once it was delivered.
#include "download/pack_and_send.h"

#include <cctype>

#include "config/door_config.h"
#include "core/console_io.h"
#include "core/door_state.h"
#include "core/exit.h"
#include "core/packet_names.h"
#include "download/control_files.h"
#include "download/packet_extras.h"
#include "download/packet_members.h"
#include "download/save_user.h"
#include "download/time_fit.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"
#include "platform/text.h"
#include "settings/external_program.h"
#include "settings/program_hints.h"
#include "settings/protocol_choice.h"

namespace {

// The caller has no usable protocol: nothing is sent.
int no_protocol(const DoorState& s) {
    send_ansi(ansi::RED);
    send_line("No Transfer Protocol - Transfer Aborted");
    door_clock::pause_s(2);
    if (s.logoff_after) end_door(s);
    return -1;
}

// What an upload leaves in the work directory (a local run keeps it, and a sysop may put a reply
// packet there for the next upload): the reply packet, its messages and the reader's area
// changes. None of it belongs in the caller's packet: set aside while the archiver runs.
void set_aside_reply_files(const DoorState& s) {
    const std::string base = packet_base_name(s.host_config.system_name());
    for (const std::string& name : {base + ".REP", base + ".MSG", std::string("TODOOR.EXT")})
        if (set_aside_work_file(s, name))
            event_log::write("packet: " + name + " kept out of the packet while it was packed");
}

// The files the archiver is to pack: every ordinary file of the work directory `work` but
// the packet itself.
std::vector<std::string> packet_parts(const std::string& work, const std::string& packet_name) {
    std::vector<std::string> parts;
    for (const dos::FindEntry& e : dos::find_files(work + "*.*"))
        if (!e.is_dir && !e.hidden && upper(e.name) != upper(packet_name)) parts.push_back(e.name);
    return parts;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// An archiver can end with 0 and still leave files out (Debian's arj run for "*.*" packs only
// names with a dot): the packet is read back, and one that lacks a part is never sent.
int check_packet_members(const std::string& work, const std::string& packet_name,
                         const std::vector<std::string>& parts, const std::string& command) {
    std::vector<std::string> members;
    switch (list_archive_members(work + packet_name, members)) {
        case ArchiveListing::UNKNOWN:
            event_log::write("packet " + packet_name +
                             ": not a zip or arj archive, its members were not checked");
            return 0;
        case ArchiveListing::DAMAGED:
            event_log::write("packet not built: " + packet_name +
                             " cannot be read back as an archive (" + command + ")");
            return -1;
        case ArchiveListing::LISTED:
            break;
    }
    const std::vector<std::string> missing = missing_members(parts, members);
    if (missing.empty()) return 0;
    event_log::write("packet not built: " + packet_name + " lacks " + joined(missing) +
                     "; the archiver left them out (" + command + ")");
    show_local_hint("The packet lacks " + joined(missing) + ": the archiver (" + command +
                    ") left them out; put the adapters' directory first on PATH");
    return -1;
}

}  // namespace

void send_packet_warning() {
    send_line("");
    send_ansi(ansi::RED);
    send_line("WARNING: Corvidex Error!");
    send_line("Corvidex Cannot Create Mail Packet. This is Due");
    send_line("To a Lack of Disk Space or Compression Program");
    send_line("Couldn't be Found. Please Inform Your Sysop.");
    send_line("");
    door_clock::pause_s(5);
}

int make_packet(const DoorState& s, const std::string& packet_name, const std::string& start_dir,
                bool mail_packed) {
    const std::string work = door_work_dir(s);
    send_ansi(ansi::RED);
    send_line("Generating HELLO/GOODBYE Banners...");
    // A news file left from an earlier packet of this run must not stand in for a missing one.
    dos::remove_file(work + "bbsnews");
    // A part that cannot be written (a full disk) stops the packet: the reader would take a
    // short CONTROL.DAT or a missing DOOR.ID for another BBS's packet, or for none.
    const auto failed = [](const char* part) {
        event_log::write(std::string("packet not built: ") + part +
                         " could not be written in the work directory");
        return -1;
    };
    if (write_banners(s) != 0) return failed("HELLO/GOODBYE");

    DoorConfig config;
    if (read_door_config(config, door_bbs_dir(s)) == 0) {
        send_line("Generating BULLETINS and BBSNEWS...");
        if (copy_bulletins(s, config) != 0) return failed("a bulletin or BBSNEWS");
    }

    send_line("Generating CONTROL.DAT...");
    if (write_control_dat(s, config.location, packet_name, mail_packed) != 0)
        return failed("CONTROL.DAT");
    send_line("Generating DOOR.ID...");
    if (write_door_id(s) != 0) return failed("DOOR.ID");
    if (config.qwke) {
        if (write_toreader_ext(s, mail_packed) != 0) return failed("TOREADER.EXT");
    } else {
        dos::remove_file(work + TOREADER_FILE);  // one from an earlier packet would claim QWKE
    }

    if (s.door_user.scan_new_files() == 1) {
        send_text("Generating NEWFILES.DAT...");
        if (write_newfiles(s) != 0) return failed("NEWFILES.DAT");
        send_line("");
    }

    // The archiver packs every file of the directory it runs in: anywhere but the work directory
    // it would pack the BBS's own files.
    if (!dos::dir_exists(work)) return -1;
    const int compression = s.door_user.compression();
    send_line("");
    send_ansi(ansi::BLUE);
    send_text("Packing ");
    send_ansi(ansi::RED);
    send_text(upper(packet_name));
    send_ansi(ansi::BLUE);
    send_text(" Using ");
    send_ansi(ansi::RED);
    send_text("." + s.host_config.archiver_extension(compression) + " Compression");
    send_ansi(ansi::BLUE);
    send_line("...Please Wait");
    send_ansi(ansi::RESET);

    // Archivers add to an existing archive: the last packet (kept in local mode) would lend the
    // new one its index files for conferences it no longer holds.
    dos::remove_file(work + packet_name);
    set_aside_reply_files(s);

    std::string command;
    expand_template(command, s.host_config.archiver_add(compression), packet_name, "*.*", "", "",
                    "");
    find_program(command, start_dir, door_work_dir(s));
    const std::vector<std::string> parts = packet_parts(work, packet_name);
    send_line("");
    const int16_t rc = run_program(s, command, door_work_dir(s));
    (void)bring_back_work_files(s);  // one that cannot come back is logged; the clean-up retries
    if (rc != 0) {
        event_log::write("packet not built: the archiver " + last_program_end() + " (" + command +
                         ")");
        return -1;
    }
    return check_packet_members(work, packet_name, parts, command);
}

int pack_and_send(DoorState& s, int protocol, int user_number, const std::string& packet_name,
                  const std::string& start_dir, const std::string& speed_text, bool mail_packed) {
    const int made = make_packet(s, packet_name, start_dir, mail_packed);
    // The work directory's clean-up does not know this part; once packed it is not needed.
    dos::remove_file(door_work_dir(s) + TOREADER_FILE);
    if (made != 0) {
        event_log::write("packet " + packet_name + " not built");
        send_packet_warning();
        return -1;
    }
    {
        dos::File packet;
        int64_t bytes = packet.open(door_work_dir(s) + packet_name, dos::OpenMode::read_only)
                            ? packet.length()
                            : -1;
        event_log::write("packet " + packet_name + " built: " + std::to_string(bytes) + " bytes");
    }
    if (!packet_fits_time_left(s, packet_name, speed_text))
        return drop_oversized_packet(s, packet_name);

    send_line("");
    send_ansi(ansi::YELLOW);
    std::string command, name;
    if (!start_transfer(s, protocol, TransferDirection::SEND, packet_name, speed_text, command,
                        name))
        return no_protocol(s);

    send_ansi(ansi::CYAN);
    send_line("> Beginning File Transmission, ^X to abort.");
    if (s.local_mode) {
        // Nothing is sent at the local keyboard: say where the packet was left.
        const std::string where = dos::resolve(door_work_dir(s) + packet_name);
        send_line("> Local Mode: nothing is sent; the packet is " +
                  (where.empty() ? s.host_config.temp_dir() + packet_name : where));
        event_log::write("packet " + packet_name + " left in the work directory (local mode)");
    }
    console::write("\nCurrent User Name = " + s.user.name + "\n");

    const int result = s.local_mode ? 0 : run_program(s, command, door_work_dir(s));
    if (!s.local_mode)
        event_log::write(
            "transfer of " + packet_name + " with " + name + ": " +
            (result == 0 ? std::string("delivered") : "failed (" + last_program_end() + ")"));
    if (result == 0) {
        s.packet_delivered = true;
        save_user_and_pointers(s, user_number);
    }
    send_ansi(ansi::RESET);
    clean_work_dir(s);
    return result == 0 ? 0 : -1;
}
