// SPDX-License-Identifier: Apache-2.0
// The caller's configuration menu: the settings at a glance, the two toggles, the sub-screens,
// and the one write of the record when the caller leaves.
#include "settings/user_config_menu.h"

#include "core/console_io.h"
#include "core/door_state.h"
#include "platform/clock.h"
#include "settings/door_user.h"
#include "settings/protocol_choice.h"
#include "settings/protocol_menu.h"
#include "settings/qscan_screen.h"

namespace {

const std::vector<MenuItem>& config_items() {
    static const std::vector<MenuItem> items = {
        {"(1)", " Configure Local Q-Scan Pointers "},
        {"(2)", " Toggle Status For Scanning of New Files for .QWK Packet."},
        {"(3)", " Toggle Status For E-Mail Deletion After Scanning for .QWK Packet."},
        {"(4)", " Change Transfer Protocol."},
        {"(5)", " Change Compression Type."},
        {"(Q)", " Quit to the Main Menu."},
    };
    return items;
}

int16_t toggled(int16_t v) {
    return v == 1 ? 0 : 1;
}

}  // namespace

void user_config_menu(DoorState& s) {
    DoorUser& du = s.door_user;
    while (true) {
        clear_screen();
        send_title_box(std::string(21, ' ') + "Corvidex/QWK User Configuration Screen" +
                       std::string(17, ' '));
        send_status_box({
            {"FILES STATUS ", du.scan_new_files() == 1 ? "SCANNED" : "NOT SCANNED"},
            {"EMAIL STATUS ", du.delete_email() == 1 ? "DELETED" : "NOT DELETED"},
            {"TRAN PROTOCOL", protocol_name(s, du.protocol())},
            {"COMPRESSION  ", archiver_display_name(s, du.compression())},
        });
        send_item_box(config_items());
        send_prompt("(Select 1-5 or Q to Quit)>");
        char key = get_key();
        echo_key(key);
        switch (key) {
            case '1':
                qscan_screen(s);
                break;
            case '2':
                du.set_scan_new_files(toggled(du.scan_new_files()));
                break;
            case '3':
                du.set_delete_email(toggled(du.delete_email()));
                break;
            case '4':
                protocol_menu(s);
                break;
            case '5':
                compression_menu(s);
                break;
            case 'Q':
            case 'q':
                send_ansi(ansi::RESET);
                if (save_door_user(s) != 0) {
                    send_error("Your Door Settings Could Not Be Saved.");
                    door_clock::pause_s(2);
                }
                return;
            default:
                send_error("Unknown Command....");
                door_clock::pause_s(2);
                break;
        }
        send_ansi(ansi::RESET);
    }
}
