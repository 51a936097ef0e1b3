// SPDX-License-Identifier: Apache-2.0
// The packet build driver behind main-menu items 1 and 2: the scan, its closing messages, and
// the hand-over to packing and sending.
#include "download/build_packet.h"

#include <string>

#include "core/console_io.h"
#include "core/door_state.h"
#include "core/exit.h"
#include "download/pack_and_send.h"
#include "download/scan.h"
#include "download/time_fit.h"
#include "platform/clock.h"
#include "platform/event_log.h"

namespace {

void send_cannot_create_messages() {
    send_line("");
    send_ansi(ansi::RED);
    send_line("WARNING: Corvidex Cannot Create MESSAGES.DAT In The Work Directory.");
    send_line("No Mail Packet Was Made. Please Inform Your Sysop.");
    send_ansi(ansi::RESET);
    door_clock::pause_s(3);
}

}  // namespace

void build_packet_with(DoorState& s, int user_number, const std::string& packet_name,
                       const std::string& start_dir, const std::string& speed_text,
                       const ScanHook& after_sub) {
    PacketBuild build;
    if (scan_packet(s, build, user_number, after_sub) != 0) {
        send_cannot_create_messages();
        return;
    }

    if (build.interrupted) {
        build.messages.close();
        take_back_pointers(s);
        send_line("");
        send_ansi(ansi::WHITE);
        send_ansi(ansi::BG_RED);
        send_text("User Interrupt... All Message Base(s) NOT Scanned.");
        send_ansi(ansi::RESET);
        send_ansi(ansi::BG_BLACK);
        send_line("");
        clean_work_dir(s);
        door_clock::pause_s(3);
        return;
    }

    // A packet that lost records on the way would still move the pointers past them.
    if (build.messages.close() != 0) build.write_failed = true;
    const int total = build.sub_total + build.mail_count;
    if (total < 1) {
        take_back_pointers(s);
        send_line("");
        send_ansi(ansi::RED);
        send_line("NO NEW MESSAGES.");
        send_line("Qscan Pointers NOT updated.");
        send_ansi(ansi::RESET);
        door_clock::pause_s(3);
        if (s.logoff_after) end_door(s);
        return;
    }

    send_line("");
    send_ansi(ansi::RED);
    send_text("You have ");
    send_ansi(ansi::CYAN);
    send_text(std::to_string(total));
    send_ansi(ansi::RED);
    send_line(" new Messages to Download!");
    send_line("");
    if (s.max_messages != 0 && total >= s.max_messages && !limit_is_for_time_left(s)) {
        send_ansi(ansi::CYAN);
        send_text("MAXIMUM Message D/L Limit Of ");
        send_ansi(ansi::BLUE);
        send_text(std::to_string(s.max_messages));
        send_ansi(ansi::CYAN);
        send_text(" Has Been Set By ");
        send_ansi(ansi::BLUE);
        send_line(s.host_config.sysop_name() + ".");
    }

    int delivered = -1;
    note_scanned_counts(s, build.sub_total, build.mail_count);
    event_log::write("packet scan: " + std::to_string(total) + " messages (" +
                     std::to_string(build.mail_count) + " e-mail)" +
                     (build.write_failed ? ", a packet file could not be written" : ""));
    if (build.write_failed) {
        send_packet_warning();
    } else {
        delivered = pack_and_send(s, s.door_user.protocol(), user_number, packet_name, start_dir,
                                  speed_text, build.mails_packed > 0);
    }
    if (delivered != 0) take_back_pointers(s);
    if (!s.local_mode || build.write_failed) clean_work_dir(s);
}

void build_packet(DoorState& s, int user_number, const std::string& packet_name,
                  const std::string& start_dir, const std::string& speed_text) {
    build_packet_to_fit(s, user_number, packet_name, start_dir, speed_text);
}
