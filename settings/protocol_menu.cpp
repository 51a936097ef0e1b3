// SPDX-License-Identifier: Apache-2.0
// The protocol and compression selection screens of the caller's configuration menu.
#include "settings/protocol_menu.h"

#include <vector>

#include "core/console_io.h"
#include "core/door_state.h"
#include "platform/clock.h"
#include "settings/protocol_choice.h"

namespace {

constexpr int PROTOCOL_CHOICES = 8;
constexpr int COMPRESSION_CHOICES = 4;
const char* const QUIT_TEXT = " Quit Back to the Configuration Menu.";

// One selection screen: the title, the current choice, the numbered choices and Q. `choose`
// takes the digit's number (1 to `count`). Returns when the caller leaves.
template <typename Current, typename Name, typename Choose>
void selection_menu(const std::string& title, const char* label, int count,
                    const std::string& prompt, Current current, Name name, Choose choose) {
    while (true) {
        clear_screen();
        send_title_box(std::vector<BoxLine>{{title, ansi::CYAN}});
        send_status_box({{label, current()}});
        send_line("");
        std::vector<MenuItem> items;
        for (int i = 1; i <= count; ++i)
            items.push_back(
                {"(" + std::to_string(i) + ")", " " + pad_text(name(i), box::VALUE_WIDTH)});
        items.push_back({"(Q)", QUIT_TEXT});
        send_item_box(items);
        send_prompt(prompt);
        char key = get_key();
        echo_key(key);
        if (key >= '1' && key < '1' + count) {
            choose(key - '0');
        } else if (key == 'Q' || key == 'q') {
            return;
        } else {
            send_error("Unknown Command....");
            door_clock::pause_s(2);
        }
    }
}

}  // namespace

void protocol_menu(DoorState& s) {
    selection_menu(
        std::string(16, ' ') + "Corvidex/QWK External Protocol Selection Menu" +
            std::string(15, ' '),
        "TRAN PROTOCOL", PROTOCOL_CHOICES, "(Select 1-8 or Q to Quit)>",
        [&s] { return protocol_name(s, s.door_user.protocol()); },
        [&s](int n) { return protocol_name(s, n); },
        [&s](int n) { s.door_user.set_protocol(static_cast<int16_t>(n)); });
}

void compression_menu(DoorState& s) {
    selection_menu(
        std::string(14, ' ') + "Corvidex/QWK External Compression Selection Menu" +
            std::string(14, ' '),
        "COMPRESSION  ", COMPRESSION_CHOICES, "(Select 1-4 or Q to Quit)>",
        [&s] { return archiver_display_name(s, s.door_user.compression()); },
        [&s](int n) { return archiver_display_name(s, n - 1); },
        [&s](int n) { s.door_user.set_compression(static_cast<int16_t>(n - 1)); });
}
