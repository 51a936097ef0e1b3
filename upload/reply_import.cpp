// The reply import driver: receives and unpacks the reply packet, rebuilds each reply as a host
// message text and hands it to posting or e-mail, then reports, saves and cleans up.
#include "upload/reply_import.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "config/door_config.h"
#include "core/change_dir.h"
#include "core/console_io.h"
#include "core/door_state.h"
#include "core/exit.h"
#include "core/packet_names.h"
#include "download/save_user.h"
#include "host/edition.h"
#include "host/host_user.h"
#include "host/text_store.h"
#include "platform/clock.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"
#include "settings/door_user.h"
#include "upload/mail_reply.h"
#include "upload/offline_config.h"
#include "upload/post_reply.h"
#include "upload/reply_fingerprint.h"
#include "upload/reply_packet.h"
#include "upload/reply_text.h"
#include "upload/shown_text.h"

namespace {

void show_skipped(const char* why) {
    event_log::write(std::string("reply") + why);
    send_ansi(ansi::CYAN);
    send_text(1, why);
    send_ansi(ansi::RESET);
}

// A packet of garbage would otherwise give a line per 128 bytes: after this many damaged headers
// in a row nothing that follows can be trusted to be a reply.
constexpr int MAX_DAMAGED_IN_A_ROW = 16;

// The BBS ID of the packet's first record: its text up to the first blank or zero byte.
std::string packet_bbs_id(const QwkHeader& first) {
    std::string id;
    for (uint8_t b : first.bytes) {
        if (b == ' ' || b == 0) break;
        id.push_back(static_cast<char>(b));
    }
    return id;
}

// A packet that names another BBS was made from another board's messages: its conference
// numbers mean other subs here. One naming no BBS at all is taken, as readers may leave it out.
bool packet_is_for_this_bbs(const DoorState& s, const QwkHeader& first) {
    const std::string id = packet_bbs_id(first);
    const std::string ours = packet_base_name(s.host_config.system_name());
    if (id.empty() || strcasecmp(id.c_str(), ours.c_str()) == 0) return true;
    event_log::write("Reply packet for BBS ID " + shown_text(id) + " refused (this BBS is " + ours +
                     ")");
    send_ansi(ansi::RED);
    send_text(0, "ERROR! ");
    send_ansi(ansi::CYAN);
    send_text(1, "This Reply Packet Is For " + shown_text(id.substr(0, 40)) +
                     ", Not For This BBS: Nothing Imported.");
    send_ansi(ansi::RESET);
    door_clock::pause_s(4);
    return false;
}

// Status bytes of a private reply: "*" and "+" (private, already read), which several readers
// write for a private letter; a private letter must never land on a public sub.
bool is_private_status(uint8_t status) {
    return status == '*' || status == '+';
}

// TODOOR.EXT from the packet (a regular file of the work directory only), at most 64 KiB.
std::string read_todoor_file() {
    ReplyFile f;
    if (!f.open(TODOOR_FILE)) return {};
    std::string text(static_cast<std::size_t>(std::min<int64_t>(f.size(), 64 * 1024)), '\0');
    const long n = text.empty() ? 0 : f.read(text.data(), text.size());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    f.close();
    // Read once: left in the work directory (a local run keeps it), it would be carried out
    // again with the next packet that holds none.
    dos::remove_file(TODOOR_FILE);
    return text;
}

// The whole packet: the message file's bytes and the area changes.
Fingerprint packet_fingerprint(ReplyFile& file, const std::string& todoor) {
    FingerprintHasher h(fingerprint_layout::KIND_PACKET);
    std::string chunk(64 * 1024, '\0');
    for (long n; (n = file.read(chunk.data(), chunk.size())) > 0;)
        h.add(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    h.add_number(todoor.size());
    h.add(todoor);
    file.rewind();
    return h.finish();
}

void show_record_failure() {
    send_ansi(ansi::RED);
    send_text(1, "Cannot Write The Record Of Imported Replies:");
    send_text(1, "A Reply Sent Again Would Be Stored Twice.");
    send_ansi(ansi::RESET);
}

}  // namespace

void reply_import(DoorState& s, int user_number, const std::string& start_dir,
                  const std::string& speed_text) {
    const std::string system_name = s.host_config.system_name();
    std::string packet_name = reply_packet_name(system_name);
    if (!show_upload_screen(s, s.door_user.protocol(), packet_name, start_dir, speed_text)) return;
    change_to_work_dir(s);
    if (!unpack_reply_packet(s, packet_name, start_dir)) return;
    ReplyFile file;
    if (!open_reply_messages(s, reply_message_name(system_name), file, start_dir)) return;
    import_reply_messages(s, file, user_number, start_dir);
    clean_work_dir(s, start_dir);
    change_dir(start_dir);
    if (s.logoff_after) end_door(s, start_dir);
}

void import_reply_messages(DoorState& s, ReplyFile& file, int user_number,
                           const std::string& start_dir) {
    const ReplyTextParts parts = reply_text_parts(s, user_number);
    PostCache cache;
    ControlChanges changes;
    int imported = 0;
    std::string body;

    // What this caller imported before: a reply found there is not stored again.
    change_dir(start_dir);
    DoorConfig config;
    read_door_config(config);
    FingerprintRecord record;
    const bool recording = record.load(start_dir, user_number, config.keep_days,
                                       door_clock::wall_now(), s.no_write != 0) == 0;
    change_to_work_dir(s);
    if (!recording) {
        event_log::write("cannot open the record of imported replies " +
                         fingerprint_path(start_dir, user_number));
        if (!s.no_write) show_record_failure();
    }
    const std::string todoor = config.qwke ? read_todoor_file() : std::string();
    const Fingerprint packet = packet_fingerprint(file, todoor);
    // A packet imported whole before: its offline configuration is not carried out again (a
    // RESET would offer the same messages once more).
    const bool packet_known = record.contains_packet(packet);
    int skipped = 0;
    bool whole_file = true;

    QwkHeader header;
    file.read(header.bytes.data(), header.bytes.size());  // the packet's own first block
    if (!packet_is_for_this_bbs(s, header)) {
        file.close();
        change_dir(start_dir);
        return;
    }
    int damaged_in_a_row = 0;
    bool any_reply = false;
    for (;;) {
        if (file.read(header.bytes.data(), header.bytes.size()) !=
            static_cast<long>(header.bytes.size()))
            break;
        any_reply = true;
        const long blocks = header.block_count();
        if (blocks < 1) {
            // Nothing says where this reply's body ends: take the next record as a header. A run
            // of them is told once.
            if (++damaged_in_a_row == 1) show_skipped(" SKIPPED...Damaged Reply Header.");
            if (damaged_in_a_row == MAX_DAMAGED_IN_A_ROW) {
                show_skipped(" SKIPPED...Too Many Damaged Reply Headers, Import Ended.");
                event_log::write("Reply import ended after " +
                                 std::to_string(MAX_DAMAGED_IN_A_ROW) +
                                 " damaged headers in a row");
                break;
            }
            continue;
        }
        damaged_in_a_row = 0;
        const int64_t body_bytes =
            static_cast<int64_t>(blocks - 1) * static_cast<int64_t>(qwk::BLOCK_SIZE);
        if (body_bytes > file.size() - file.position()) {
            // The packet ends inside this reply: what is missing must not become a message.
            show_skipped(" SKIPPED...Reply Cut Off, Import Ended.");
            whole_file = false;
            break;
        }
        // The line-end conversion only lengthens a text, so a body already too long is passed over
        // unread.
        if (body_bytes + static_cast<int64_t>(parts.fixed_length()) >=
            static_cast<int64_t>(MAX_REPLY_TEXT)) {
            file.skip(body_bytes);
            show_skipped(" SKIPPED...Message Too Long.");
            send_text(1, "");
            continue;
        }
        body.resize(static_cast<std::size_t>(body_bytes));
        if (file.read(body.data(), body.size()) != static_cast<long>(body.size())) break;

        const ControlCommand command = control_command(header);
        if (command != ControlCommand::NONE) {
            if (packet_known) continue;
            change_dir(start_dir);
            apply_control_reply(s, header, command, changes);
            change_to_work_dir(s);
            send_text(1, "");
            continue;
        }

        const Fingerprint fingerprint = reply_fingerprint(header, body);
        if (record.contains(fingerprint)) {
            ++skipped;
            continue;
        }
        // QWKE: the whole subject and addressee from the top of the body, not stored in the text.
        QwkeLines qwke;
        if (config.qwke) qwke = read_qwke_lines(body);
        QwkHeader addressed = header;
        if (!qwke.to.empty()) addressed.set_field(qwk::TO, qwk::TO_LEN, qwke.to);
        const std::string_view own_body = std::string_view(body).substr(qwke.body_start);

        const std::string text =
            build_reply_text(parts, header, own_body, door_clock::wall_now(), qwke.to);
        // The reply's record goes in with the reply, in the same change: a kill or a failed
        // write leaves both or neither, so a packet sent again stores every reply once.
        const HostStep record_it = [&](HostTransaction& tx) -> HostResult {
            if (!recording || tx.no_write()) return {};
            return record.append(tx, fingerprint, fingerprint_layout::KIND_REPLY,
                                 door_clock::wall_now());
        };
        bool stored = false;
        if (text.size() >= MAX_REPLY_TEXT) {
            show_skipped(" SKIPPED...Message Too Long.");
        } else if (is_private_status(header.status())) {
            stored =
                mail_reply(s, addressed, text, user_number, start_dir, qwke.subject, record_it);
        } else {
            stored = post_reply(s, addressed, text, user_number, start_dir, &cache, qwke.subject,
                                record_it);
        }
        if (stored) {
            ++imported;
            if (recording && !s.no_write)
                record.remember(fingerprint, fingerprint_layout::KIND_REPLY);
        }
        send_text(1, "");
    }

    if (!any_reply) {
        send_ansi(ansi::CYAN);
        send_text(1, "The Reply Packet Holds No Replies: Nothing To Import.");
        send_ansi(ansi::RESET);
    }
    change_dir(start_dir);
    if (!todoor.empty() && !packet_known) {
        for (const TodoorCommand& c : parse_todoor(todoor)) {
            apply_control(s, c.conference, c.command, c.argument, changes);
            send_text(1, "");
        }
    }
    if (recording && whole_file && !packet_known && !s.no_write)
        record.append(packet, fingerprint_layout::KIND_PACKET, door_clock::wall_now());
    record.close();
    if (skipped > 0) {
        send_text(1, "");
        send_ansi(ansi::BLUE);
        send_text(0, std::to_string(skipped));
        send_ansi(ansi::RED);
        send_text(1, " Message(s) Skipped As Already Imported.");
        send_ansi(ansi::RESET);
        event_log::write(std::to_string(skipped) + " replies skipped as already imported");
    }
    if (changes.door_user && save_door_user(s) != 0) {
        send_ansi(ansi::RED);
        send_text(1, "Your Area Changes Could Not Be Saved.");
        send_ansi(ansi::RESET);
    }
    event_log::write("replies imported: " + std::to_string(imported));
    if (imported > 0) {
        send_text(1, "");
        send_ansi(ansi::BLUE);
        send_text(0, std::to_string(imported) + " New");
        send_ansi(ansi::RED);
        send_text(1, " Message(s) Imported....Thanks For Using Corvidex.");
        send_ansi(ansi::RESET);
        s.pending_user.messages_posted =
            static_cast<uint16_t>(s.pending_user.messages_posted + imported);
    }
    if (imported > 0 || changes.pointers) {
        // Pointers moved by RESET reach USER.LST the same way, even when nothing was imported.
        file.close();
        save_user_and_pointers(s, user_number, start_dir);
        if (imported > 0) door_clock::pause_s(4);
    }
    file.close();
}
