// SPDX-License-Identifier: Apache-2.0
// Console I/O of the door: output to the local screen and (remote mode) the caller, the key
// waits with the inactivity time-out and the lost-carrier exit, and the screen conventions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/charset.h"

// ANSI colours the door uses (sent only through send_ansi).
namespace ansi {
inline constexpr const char* RESET = "\x1b[0m";
inline constexpr const char* RED = "\x1b[31m";
inline constexpr const char* GREEN = "\x1b[32m";
inline constexpr const char* YELLOW = "\x1b[33m";
inline constexpr const char* BLUE = "\x1b[34m";
inline constexpr const char* MAGENTA = "\x1b[35m";
inline constexpr const char* CYAN = "\x1b[36m";
inline constexpr const char* WHITE = "\x1b[37m";
inline constexpr const char* BG_BLACK = "\x1b[40m";
inline constexpr const char* BG_RED = "\x1b[41m";
inline constexpr const char* BG_BLUE = "\x1b[44m";
inline constexpr const char* BG_CYAN = "\x1b[46m";
}  // namespace ansi

// The caller's terminal as the screens reach it. The console is the process's one terminal (as
// the serial port and the event log are one per process), so it keeps this itself; the session
// sets it at start-up and again once the caller's ANSI and character set are known. Until then
// it is the local screen alone.
struct CallerTerminal {
    bool remote = false;  // the caller's line gets every screen byte too
    Charset charset = Charset::cp437;
    bool ansi = false;  // send_ansi sends its colours
};
void set_caller_terminal(const CallerTerminal& terminal);
const CallerTerminal& caller_terminal();

inline constexpr double INPUT_TIMEOUT_SECONDS = 120.0;
// How long a key wait may last: the idle time-out, or the caller's time left when that is less.
double input_wait_limit_s();
// Remote mode: the caller's time on the BBS is used up (the log says so the first time).
bool caller_time_used_up();

// Shows text on the local screen and, in remote mode, sends it to the caller.
void send_text(const std::string& text);
// The same, then a line end (CR LF to the caller).
void send_line(const std::string& text);
// send_text(text) only when the caller has ANSI.
void send_ansi(const std::string& text);
// Test hook: called with each text just before send_text shows or sends it (nullptr: none).
void set_send_hook(void (*hook)(const std::string& text));
void clear_screen();
// What a lost carrier runs: it ends the door run and does not return. The session installs one
// that calls end_door with the running door's state (the way out sits above the console, which
// it uses to say goodbye); without one, a lost line ends the process.
using LostLineHandler = void (*)();
void set_lost_line_handler(LostLineHandler handler);

// One key at a menu prompt; "Q" after the time-out and once the caller's time is used up; a lost
// carrier ends the door through the lost-line handler. Typed-ahead keys are dropped before the
// prompt goes out (send_prompt, send_pause_text, drop_typed_ahead), so a key that comes right
// after the prompt is kept; a wait without such a prompt drops them itself.
char get_key();
void wait_any_key();
// Empties the caller's receive buffer: called just before a prompt is sent.
void drop_typed_ahead();
// 1 when the caller pressed a key since the last check (never waits).
int check_abort_key();
// Today's date as MM/DD/YY in a static buffer.
const char* date_text();

// Screen conventions shared by every menu and screen. Box characters are code page 437.
namespace box {
inline constexpr char TOP_LEFT = '\xDA', TOP_RIGHT = '\xBF', BOTTOM_LEFT = '\xC0',
                      BOTTOM_RIGHT = '\xD9', HORIZONTAL = '\xC4', VERTICAL = '\xB3';
inline constexpr int TITLE_WIDTH = 76;
inline constexpr int LABEL_WIDTH = 13;  // status-box label; its frame is 14 wide
inline constexpr int VALUE_WIDTH = 20;
}  // namespace box

// `text` padded with blanks or cut to exactly `width` characters.
std::string pad_text(const std::string& text, std::size_t width);

// One text line inside a title box and its colour.
struct BoxLine {
    std::string text;
    const char* colour = ansi::BLUE;
};
// White frame 76 wide; each line padded to 76 in its colour.
void send_title_box(const std::vector<BoxLine>& lines);
void send_title_box(const std::string& title);

// One menu entry: a key label such as "(1)" in blue and its text in cyan.
struct MenuItem {
    std::string key_label;
    std::string text;
};
void send_item_box(const std::vector<MenuItem>& items);

// One setting of a one-column status box: a 13-character blue label and a cyan value of 20.
struct StatusRow {
    std::string label;
    std::string value;
};
void send_status_box(const std::vector<StatusRow>& rows);

// The prompt in magenta; what follows (the echoed key) is white.
void send_prompt(const std::string& text);
// A menu's echo of the key it read: the character and a line end.
void echo_key(char key);
// An error line in red.
void send_error(const std::string& text);
// "Press Any Key To Continue...." style: white on blue, colour reset; the caller then waits.
inline constexpr const char* PAUSE_TEXT = "Press Any Key To Continue....";
void send_pause_text(const std::string& text);
