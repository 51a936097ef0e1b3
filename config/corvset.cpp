// SPDX-License-Identifier: Apache-2.0
// Corvset's screens: the background and menu bar, About, the Bauds and Misc field screens and
// the exit menu.
#include "config/corvset.h"

#include <cstdio>
#include <string>

#include "config/corvset_picture.h"
#include "platform/tui/fields.h"
#include "platform/tui/menu.h"
#include "platform/tui/screen.h"
#include "platform/tui/window.h"

namespace corvset {
namespace {

using tui::colour;

constexpr const char* MENU_BAR_TEXT =
    "  About                       Bauds                   Misc              Exit";
constexpr const char* EXIT_MENU_TEXT = "^Exit/Save Exit_w/o_Save";
constexpr const char* ESC_HINT = "Press <ESC> to exit this screen";
constexpr int MESSAGE_COL = 1, MESSAGE_ROW = 24;
constexpr int BAUDS_MESSAGE_WIDTH = 49, MISC_MESSAGE_WIDTH = 27;

const uint8_t WINDOW_FRAME = colour(tui::BLUE, tui::BLACK);
const uint8_t TEXT = colour(tui::WHITE, tui::BLACK);

constexpr const char* SPEEDS[7] = {"300", "1200", "2400", "9600", "14400", "19200", "38400"};

// Messages are padded so that each one covers the one shown before it.
std::string padded(std::string text, int width) {
    if (static_cast<int>(text.size()) < width) text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

// Gives the terminal back first, so that the closing words stay on the screen.
void leave_screen(const char* line1 = nullptr, const char* line2 = nullptr) {
    tui::shutdown();
    if (line1) std::printf("%s\n", line1);
    if (line2) std::printf("%s\n", line2);
    std::fflush(stdout);
}

}  // namespace

void draw_background() {
    tui::put_cells(CORVSET_PICTURE.data(), PICTURE_CELLS);
    const std::string line(80, static_cast<char>(205));
    tui::put_text(1, 2, line, colour(tui::BLUE, tui::BLACK));
    tui::put_text(1, 23, line, colour(tui::BLUE, tui::BLACK));
}

int about_box() {
    tui::ScreenSave saved;
    tui::Window win;
    win.open(1, 4, 40, 20, WINDOW_FRAME);
    tui::put_text(3, 7, "Corvset - Configuration program for", TEXT);
    tui::put_text(17, 10, "Corvidex", colour(tui::RED, tui::BLACK));
    tui::put_text(15, 19, "Press ENTER", colour(tui::WHITE, tui::BLUE));
    tui::set_cursor(26, 19);
    tui::refresh();
    int key;
    do key = tui::read_key();
    while (key != tui::K_ENTER && key != tui::K_NONE);
    tui::hide_cursor();
    win.close();
    saved.restore();
    return key == tui::K_NONE ? -1 : 0;
}

int bauds_screen(CorvsetValues& values) {
    tui::ScreenSave saved;
    tui::Window win;
    win.open(1, 4, 40, 20, WINDOW_FRAME);
    tui::put_text(2, 4, ESC_HINT, TEXT);
    tui::FieldScreen fields;
    fields.add_field(2, 5, 30, values.location);
    fields.add_message(MESSAGE_COL, MESSAGE_ROW,
                       padded("Enter the City/State of this BBS", BAUDS_MESSAGE_WIDTH));
    for (int i = 0; i < 7; ++i) {
        const int row = 7 + 2 * i;
        std::string label = std::string(SPEEDS[i]) + ":";
        label.insert(0, 6 - label.size(), ' ');
        tui::put_text(2, row, label + "            msgs per pkt", TEXT);
        fields.add_field(9, row, 10, values.message_limits[static_cast<std::size_t>(i)]);
        fields.add_message(
            MESSAGE_COL, MESSAGE_ROW,
            padded(std::string("Enter max # of messages for ") + SPEEDS[i] + " baud callers",
                   BAUDS_MESSAGE_WIDTH));
    }
    int rc = fields.run();
    values.location = fields.text(0);
    for (std::size_t i = 0; i < 7; ++i) values.message_limits[i] = fields.text(i + 1);
    win.close();
    saved.restore();
    return rc;
}

int misc_screen(CorvsetValues& values) {
    tui::ScreenSave saved;
    tui::Window win;
    win.open(1, 4, 73, 16, WINDOW_FRAME);
    tui::put_text(2, 4, ESC_HINT, TEXT);
    tui::FieldScreen fields;
    for (int i = 0; i < 11; ++i) {
        const int row = 5 + i;
        std::string label =
            i < 9 ? "blt" + std::to_string(i + 1) + " " : (i == 9 ? "blt10" : "News ");
        tui::put_text(3, row, label, TEXT);
        const std::string& value =
            i < 10 ? values.bulletins[static_cast<std::size_t>(i)] : values.news_file;
        fields.add_field(9, row, 60, value);
        std::string message = i < 10 ? "Enter path to bulletin " + std::to_string(i + 1)
                                     : std::string("Enter path news file");
        fields.add_message(MESSAGE_COL, MESSAGE_ROW, padded(message, MISC_MESSAGE_WIDTH));
    }
    int rc = fields.run();
    for (std::size_t i = 0; i < 10; ++i) values.bulletins[i] = fields.text(i);
    values.news_file = fields.text(10);
    win.close();
    saved.restore();
    return rc;
}

int exit_menu() {
    tui::Window win;
    win.open(64, 2, 78, 5, WINDOW_FRAME);
    tui::Menu menu(EXIT_MENU_TEXT, 65, 3);
    int choice = menu.run();
    win.close();
    return choice;
}

// The exit menu's choice: save (and say what the door will make of the values), leave without
// saving, or leave without a choice. The program's exit code.
int leave_by_exit_menu(const CorvsetValues& values) {
    int choice = exit_menu();
    tui::clear_screen();
    tui::refresh();
    if (choice == 1) {
        std::string why;
        if (save_config(values, why) != 0) {
            leave_screen();
            std::fprintf(stderr, "Corvset: %s\n", why.c_str());
            return EXIT_IO_ERROR;
        }
        leave_screen("Configuration file saved!", "Enjoy Corvidex!");
        // Saved as typed; what the door will make of it is said once the screen is gone.
        for (const std::string& warning : value_warnings(values))
            std::printf("Corvset: note: %s\n", warning.c_str());
        std::fflush(stdout);
        return EXIT_SAVED;
    }
    if (choice == 2) {
        leave_screen("Configuration file NOT saved!");
        return EXIT_NOT_SAVED;
    }
    leave_screen();
    return EXIT_NO_CHOICE;
}

int run() {
    std::string why;
    if (tui::check_terminal(why) != 0) {
        std::fprintf(stderr, "Corvset %s\n", why.c_str());
        return EXIT_NO_SCREEN;
    }
    CorvsetValues values;
    if (load_config(values, why) < 0) {
        std::fprintf(stderr, "Corvset: %s\n", why.c_str());
        return EXIT_IO_ERROR;
    }
    if (tui::init() != 0) {
        std::fprintf(stderr, "Corvset needs a terminal of at least 80x25 characters\n");
        return EXIT_NO_SCREEN;
    }
    draw_background();
    tui::Menu bar(MENU_BAR_TEXT, 1, 1);
    for (;;) {
        int rc = 0;
        switch (bar.run()) {
            case 1:
                rc = about_box();
                break;
            case 2:
                rc = bauds_screen(values);
                break;
            case 3:
                rc = misc_screen(values);
                break;
            case 4:
                return leave_by_exit_menu(values);
            default:
                rc = -1;
                break;
        }
        if (rc < 0) {  // the terminal went away: nothing is saved
            leave_screen();
            return EXIT_NO_CHOICE;
        }
    }
}

}  // namespace corvset
