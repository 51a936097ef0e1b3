// Console I/O of the door: output to the local screen and (remote mode) the caller, the key
// waits with the inactivity time-out and the lost-carrier exit, and the screen conventions.
#pragma once

#include <string>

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

inline constexpr double INPUT_TIMEOUT_SECONDS = 120.0;

// Shows text on the local screen and, in remote mode, sends it to the caller; a non-zero flag
// adds a line end (CR LF to the caller).
void send_text(int flag, const std::string& text);
// send_text(0, text) only when the caller has ANSI.
void send_ansi(const std::string& text);
void clear_screen();
// One key at a menu prompt (typed-ahead keys dropped); "Q" after the time-out; a lost carrier
// ends the door through end_door(back_path).
char get_key(const std::string& back_path);
void wait_any_key(const std::string& back_path);
// 1 when the caller pressed a key since the last check (never waits).
int check_abort_key(const std::string& back_path);
// Today's date as MM/DD/YY in a static buffer.
const char* date_text();
