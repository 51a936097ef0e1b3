// SPDX-License-Identifier: Apache-2.0
// The q-scan selection screen: the list of subs with their marks, toggling by number, its help.
#include "settings/qscan_screen.h"

#include <cstdio>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/edition.h"
#include "host/message_base.h"
#include "platform/clock.h"
#include "platform/dos_fs.h"
#include "settings/door_user.h"

namespace {

// The first page of the 64-sub edition shows 33 subs (eleven rows of three).
constexpr int FIRST_PAGE_SUBS = 33;
constexpr char ENTER = 13;

// Only the 64-sub edition has a second page and the N command.
bool has_pages(int n) {
    return MAX_SUBS > 32 && n > 32;
}

void echo_white(char key) {
    send_ansi(ansi::WHITE);
    send_text(std::string(1, key));
}

std::string formatted(const char* format, int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string name_field(const std::string& name) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-15.15s", name.c_str());
    return buf;
}

void send_qscan_items(int n) {
    std::vector<MenuItem> items = {{"(H)", " Help On Q-Scan Selection "},
                                   {"(L)", " List Subs and Current Q-Scan Pointers"}};
    if (has_pages(n)) items.push_back({"(N)", " Next Screen Of Available Subs."});
    items.push_back({"(Q)", " Quit to the Configuration Menu."});
    send_item_box(items);
}

}  // namespace

void list_subs(const DoorState& s, int first, int end) {
    dos::File f;
    if (first < 0 || !f.open(subs_dat_path(door_read_context(s)), dos::OpenMode::read_only)) return;
    if (!f.seek(static_cast<int64_t>(first) * static_cast<int64_t>(subs_dat::RECORD_SIZE))) return;
    const DoorUser& du = s.door_user;
    for (int i = first; i < end && i < MAX_SUBS; ++i) {
        if (i % 3 == 0) send_line("");
        SubBoard sub;
        // A SUBS.DAT that got shorter since it was counted ends the list.
        if (f.read(sub.bytes.data(), sub.bytes.size()) != static_cast<long>(sub.bytes.size()))
            break;
        bool available = may_read_sub(s, sub);
        send_ansi(ansi::RED);
        send_text(available && du.qscan(i) == 1 ? "*" : " ");
        send_ansi(ansi::RED);
        send_text(formatted("%-2d)", i + 1));
        send_ansi(ansi::CYAN);
        send_text(!available ? "      " : is_network_sub(s, sub) ? "<NET> " : "LOCAL ");
        send_ansi(ansi::BLUE);
        send_text(name_field(available ? sub.name() : "NOT AVAILABLE"));
    }
}

int16_t read_qscan_choice(int max, int& number) {
    int k = 0, first = 0, second = 0;
    while (true) {
        char key = get_key();
        char command = 0;
        if (key == 'Q' || key == 'q')
            command = 'q';
        else if (key == 'L' || key == 'l')
            command = 'l';
        else if (key == 'H' || key == 'h')
            command = 'h';
        else if ((key == 'N' || key == 'n') && MAX_SUBS > 32 && max > 32)
            command = 'n';
        if (command != 0) {
            echo_white(key);
            return command;
        }
        if (k == 1 && key == ENTER) {
            number = first;
            return number >= 1 && number <= max ? 1 : 0;
        }
        echo_white(key);
        if (key < '0' || key > '9') return 0;
        int d = key - '0';
        if (k == 0 && max < 10) {
            if (d >= 1 && d <= max) {
                number = d;
                return 1;
            }
            if (d > max) return 0;
        }
        if (k == 0) {
            first = d;
            if (d > max / 10) {
                // No second digit can follow.
                number = d;
                return 1;
            }
        } else {
            second = d;
        }
        if (++k == 2) {
            number = first * 10 + second;
            return number >= 1 && number <= max ? 1 : 0;
        }
    }
}

void qscan_screen(DoorState& s) {
    while (true) {
        clear_screen();
        send_title_box(std::string(20, ' ') + "Corvidex/QWK User Q-Scan Configuration Screen" +
                       std::string(11, ' '));
        int n = count_subs(s);
        if (has_pages(n) && s.qscan_page == 1)
            list_subs(s, FIRST_PAGE_SUBS, n);
        else if (has_pages(n))
            list_subs(s, 0, FIRST_PAGE_SUBS);
        else
            list_subs(s, 0, n);
        send_line("");

        bool redraw = false;
        while (!redraw) {
            send_qscan_items(n);
            send_prompt(
                has_pages(n)
                    ? "(Select Number, L to List Subs, H for Help, N for Next Screen or Q to Quit)>"
                    : "(Select Number, L to List Subs, H for Help or Q to Quit)>");
            int number = 0;
            int16_t r = read_qscan_choice(n, number);
            send_line("");
            switch (r) {
                case 1: {
                    send_error(formatted("Changed Q-Scan Status of Sub %d", number));
                    DoorUser& du = s.door_user;
                    du.set_qscan(number - 1, du.qscan(number - 1) == 0 ? 1 : 0);
                    door_clock::pause_s(2);
                    break;
                }
                case 'h':
                    qscan_help();
                    break;
                case 'l':
                    redraw = true;
                    break;
                case 'n':
                    s.qscan_page = s.qscan_page == 1 ? 0 : 1;
                    redraw = true;
                    break;
                case 'q':
                    return;
                default:
                    send_error("Unknown Command Or Sub....");
                    door_clock::pause_s(2);
                    break;
            }
        }
    }
}

void qscan_help() {
    clear_screen();
    send_title_box(std::string(15, ' ') + "Corvidex/QWK User Q-Scan Configuration Help Screen" +
                   std::string(11, ' '));
    send_line("");
    send_ansi(ansi::CYAN);
    for (const char* line : {
             "    Just as in the BBS, you can select which message bases you wish to scan",
             "for new messages when Corvidex/QWK builds your .QWK packet. This selection",
             "is kept by Corvidex/QWK itself: it is separate from your Q-Scan settings in",
             "the BBS and is active only in Corvidex/QWK. To tag or untag a message base,",
             "type its number at the Q-Scan prompt; each number you type switches the",
             "status of:",
         })
        send_line(line);
    send_line("");
    send_ansi(ansi::RED);
    send_line("                         * = Scanned       Blank = Ignored");
    send_ansi(ansi::CYAN);
    send_line("");
    for (const char* line : {
             "    When Corvidex/QWK creates your account when you first run the it for the ",
             "first time, every message base you have access to is marked to be scanned.",
             "Use this screen to turn off the message bases that you do not want to",
             "include in your .QWK packet scan.",
         })
        send_line(line);
    send_ansi(ansi::BG_BLUE);
    send_ansi(ansi::WHITE);
    send_line("");
    drop_typed_ahead();
    send_text(PAUSE_TEXT);
    send_ansi(ansi::RESET);
    wait_any_key();
    clear_screen();
}
