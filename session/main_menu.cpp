// SPDX-License-Identifier: Apache-2.0
// The main menu: title, the caller's settings, the six choices; and the two help pages.
#include "session/main_menu.h"

#include <cctype>
#include <cstdio>

#include "core/console_io.h"
#include "core/serial_port.h"
#include "download/build_packet.h"
#include "host/edition.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/text.h"
#include "session/running_door.h"
#include "settings/protocol_choice.h"
#include "settings/user_config_menu.h"
#include "upload/reply_import.h"

namespace {

const char* const SUBTITLE =
    "      A .QWK Compatible Off-Line Mail Door For WWIV 4.2x BBS Systems.       ";
const char* const HELP_TITLE =
    "                       Main Menu Help For Corvidex/QWK                      ";
const char* const HELP_PAUSE_TEXT = "Press Any Key to Continue....";
inline constexpr std::size_t RIGHT_VALUE_WIDTH = 25;

std::string vertical() {
    return std::string(1, box::VERTICAL);
}

// One row of the two-column status box.
void send_status_row(const std::string& left_label, const std::string& left_value,
                     const std::string& right_label, const std::string& right_value) {
    send_ansi(ansi::WHITE);
    send_text(vertical() + " ");
    send_ansi(ansi::BLUE);
    send_text(pad_text(left_label, box::LABEL_WIDTH));
    send_ansi(ansi::WHITE);
    send_text(vertical() + " ");
    send_ansi(ansi::CYAN);
    send_text(pad_text(left_value, box::VALUE_WIDTH));
    send_ansi(ansi::WHITE);
    send_text(vertical() + " ");
    send_ansi(ansi::BLUE);
    send_text(right_label);
    send_ansi(ansi::WHITE);
    send_text(vertical() + " ");
    send_ansi(ansi::CYAN);
    send_line(right_value);
}

void send_main_status_box(const std::string& speed_text) {
    const std::string frame(box::LABEL_WIDTH + 1, box::HORIZONTAL);
    const std::string top = box::TOP_LEFT + frame + box::TOP_RIGHT + " ";
    const std::string bottom = box::BOTTOM_LEFT + frame + box::BOTTOM_RIGHT + " ";
    const std::string gap(box::VALUE_WIDTH, ' ');
    send_ansi(ansi::WHITE);
    send_line(top + gap + top + std::string(RIGHT_VALUE_WIDTH, ' '));

    const DoorUser& du = door.door_user;
    std::string max_messages =
        door.max_messages == 0 ? "UNLIMITED" : std::to_string(door.max_messages);
    send_status_row("", "", "USER NAME    ", pad_text(door.user.name, RIGHT_VALUE_WIDTH));
    send_status_row("FILES STATUS ", du.scan_new_files() == 1 ? "SCANNED" : "NOT SCANNED",
                    "CURRENT BAUD ", pad_text(speed_text, RIGHT_VALUE_WIDTH));
    send_status_row("EMAIL STATUS ", du.delete_email() == 1 ? "DELETED" : "NOT DELETED",
                    "MAX MESSAGES ", max_messages);
    send_status_row("TRAN PROTOCOL", protocol_name(door, du.protocol()), "COMPRESSION  ",
                    archiver_display_name(door, du.compression()));

    send_ansi(ansi::WHITE);
    send_line(bottom + gap + bottom);
}

const std::vector<MenuItem>& menu_items() {
    static const std::vector<MenuItem> items = {
        {"(1)", " Download New E-Mail/Messages "},
        {"(2)", " Download New E-Mail/Messages and Logoff From BBS When Done."},
        {"(3)", " Upload .REP QWK Response Packet to the BBS."},
        {"(4)", " Upload .REP QWK Response Packet and Logoff From BBS When Done."},
        {"(5)", " Configure Corvidex/QWK User Options And Q-Scan Pointers."},
        {"(6)", " Main Menu Help For Corvidex."},
        {"(Q)", " Quit back to the BBS."},
    };
    return items;
}

void send_cyan_lines(const std::vector<const char*>& lines) {
    send_ansi(ansi::CYAN);
    for (const char* line : lines) send_line(line);
}

// Unlike wait_any_key, a key typed ahead ends this pause at once, and a lost carrier is left to
// the menu's next key wait.
void help_pause() {
    if (door.local_mode) {
        console::read_key();
        return;
    }
    const double start = door_clock::now_s();
    while (port_rx_empty() && port_carrier()) {
        const double left = input_wait_limit_s() - (door_clock::now_s() - start);
        if (left < 0) break;
        port_wait_input(left + 0.001);
    }
    port_flush_rx();
}

void send_help_pause() {
    send_pause_text(HELP_PAUSE_TEXT);
    help_pause();
}

}  // namespace

std::string main_menu_title() {
    char line[96];
    std::snprintf(line, sizeof line, "                      Corvidex/QWK %s - Version %-24s",
                  EDITION_WORD, DOOR_VERSION);
    return line;
}

void main_menu_help() {
    clear_screen();
    send_title_box(HELP_TITLE);
    send_cyan_lines({
        "    Corvidex allows you, the user, to download any un-read messages and ",
        "personal E-Mail from this BBS and read it back on your computer using any",
        ".QWK Packet Reader. You can then respond to these messages and upload your",
        "posts back to the BBS through Corvidex. This will save you time on the phone,",
        "and free the BBS for use by others.",
        "",
        "From the Main Menu you can choose to:",
        "(1) Download New E-Mail/Messages ",
        "(2) Download New E-Mail/Messages and Logoff From BBS When Done.",
        "",
        "    These Options are basically the same except the 2nd logs you off the BBS",
        "    after transfer of the .QWK packet. If you choose either option, ",
        "    Corvidex/QWK will scan all Message Subs marked for reading( see below ",
        "    for Q-Scan Information) and create a .QWK mail packet that you can then ",
        "    download. After the packet has been created, your default Transfer Protocol",
        "    will be used to send the packet to you.",
        "",
    });
    send_help_pause();

    clear_screen();
    send_title_box(HELP_TITLE);
    send_cyan_lines({
        "(3) Upload .REP QWK Response Packet to the BBS.",
        "(4) Upload .REP QWK Response Packet and Logoff From BBS When Done.",
        "",
        "    These options allows you to upload a response packet created via an",
        "    Off-Line Reader and have those posts imported back into this BBS. Only",
        "    valid .QWK (.REP) packets will be accepted.",
        "",
        "(5) Configure Corvidex/QWK User Options.",
        "    Just like in the Defaults Section of the WWIV BBS System, Corvidex allows",
        "    the user to have seperate Q-Scan pointers. Because of this, you can scan",
        "    and download mail from different message subs then you would if you were",
        "    in the BBS. There are also several User Options located under this ",
        "    selection (including a default Transfer Protocol).",
        "",
        "(6) Main Menu Help For Corvidex.",
        "",
        "(Q) Exit To The BBS.",
    });
    send_help_pause();
}

void main_menu(int user_number, const std::string& packet_name, const std::string& start_dir,
               const std::string& speed_text) {
    for (;;) {
        // A transfer that failed or was aborted must not leave a logoff pending.
        door.logoff_after = 0;
        clear_screen();
        send_title_box(
            std::vector<BoxLine>{{main_menu_title(), ansi::BLUE}, {SUBTITLE, ansi::CYAN}});
        send_main_status_box(speed_text);
        send_line("");
        send_item_box(menu_items());
        send_prompt("(Select 1-6 or Q to Quit)>");

        char key = get_key();
        echo_key(key);
        switch (key) {
            case '2':
                door.logoff_after = 1;
                [[fallthrough]];
            case '1':
                send_line("");
                build_packet(door, user_number, packet_name, start_dir, speed_text);
                break;
            case '4':
                door.logoff_after = 1;
                [[fallthrough]];
            case '3':
                send_ansi(ansi::BG_BLUE);
                send_ansi(ansi::CYAN);
                reply_import(door, user_number, start_dir, speed_text);
                break;
            case '5':
                user_config_menu(door);
                break;
            case '6':
                main_menu_help();
                break;
            case 'Q':
            case 'q':
                send_line("");
                send_ansi(ansi::CYAN);
                send_line("Returning to " + upper(door.host_config.system_name()) + " ....");
                send_ansi(ansi::RESET);
                break;
            default:
                send_error("Unknown Command....");
                door_clock::pause_s(2);
                break;
        }
        send_ansi(ansi::RESET);
        if (key == 'Q' || key == 'q') return;
    }
}
