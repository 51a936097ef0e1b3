// The reply import driver: receives and unpacks the reply packet, rebuilds each reply as a host
// message text and hands it to posting or e-mail, then reports, saves and cleans up.
#include "upload/reply_import.h"

#include <strings.h>

#include <cstdio>

#include "apps/edition.h"
#include "core/change_dir.h"
#include "core/console_io.h"
#include "core/door_state.h"
#include "core/exit.h"
#include "core/startup.h"
#include "host/host_user.h"
#include "host/text_store.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "settings/door_user.h"
#include "upload/mail_reply.h"
#include "upload/offline_config.h"
#include "upload/post_reply.h"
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
bool packet_is_for_this_bbs(const QwkHeader& first) {
    const std::string id = packet_bbs_id(first);
    const std::string ours = packet_base_name(door.host_config.system_name());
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

}  // namespace

void reply_import(int user_number, const std::string& start_dir, const std::string& speed_text) {
    const std::string system_name = door.host_config.system_name();
    std::string packet_name = reply_packet_name(system_name);
    if (!show_upload_screen(door.door_user.protocol(), packet_name, start_dir, speed_text)) return;
    change_to_work_dir();
    if (!unpack_reply_packet(packet_name, start_dir)) return;
    ReplyFile file;
    if (!open_reply_messages(reply_message_name(system_name), file, start_dir)) return;
    import_reply_messages(file, user_number, start_dir);
    clean_work_dir(start_dir);
    change_dir(start_dir);
    if (door.logoff_after) end_door(start_dir);
}

void import_reply_messages(ReplyFile& file, int user_number, const std::string& start_dir) {
    const ReplyTextParts parts = reply_text_parts(user_number);
    PostCache cache;
    ControlChanges changes;
    int imported = 0;
    std::string body;

    QwkHeader header;
    file.read(header.bytes.data(), header.bytes.size());  // the packet's own first block
    if (!packet_is_for_this_bbs(header)) {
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
                                 std::to_string(MAX_DAMAGED_IN_A_ROW) + " damaged headers in a row");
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
            change_dir(start_dir);
            apply_control_reply(header, command, changes);
            change_to_work_dir();
            send_text(1, "");
            continue;
        }

        const std::string text = build_reply_text(parts, header, body, door_clock::wall_now());
        bool stored = false;
        if (text.size() >= MAX_REPLY_TEXT) {
            show_skipped(" SKIPPED...Message Too Long.");
        } else if (header.status() == '*') {
            stored = mail_reply(header, text, user_number, start_dir);
        } else {
            stored = post_reply(header, text, user_number, start_dir, &cache);
        }
        if (stored) ++imported;
        send_text(1, "");
    }

    if (!any_reply) {
        send_ansi(ansi::CYAN);
        send_text(1, "The Reply Packet Holds No Replies: Nothing To Import.");
        send_ansi(ansi::RESET);
    }
    change_dir(start_dir);
    if (changes.door_user && !door.no_write && save_door_user() != 0) {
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
        door.pending_user.messages_posted =
            static_cast<uint16_t>(door.pending_user.messages_posted + imported);
    }
    if (imported > 0 || changes.pointers) {
        // Pointers moved by RESET reach USER.LST the same way, even when nothing was imported.
        file.close();
        save_user_and_pointers(user_number, start_dir);
        if (imported > 0) door_clock::pause_s(4);
    }
    file.close();
}
