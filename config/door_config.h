// SPDX-License-Identifier: Apache-2.0
// corvidex.cfg: the sysop's door configuration file, written by corvset and read by the doors.
// Its layout is here once, for the doors' reader, corvset's loader and saver and the demo BBS.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* DOOR_CONFIG_FILE = "corvidex.cfg";
// How corvset spells the name when it creates the file; names are matched without regard to
// case, so both name the same file.
inline constexpr const char* DOOR_CONFIG_FILE_CORVSET = "Corvidex.CFG";
// Line 1 the location, lines 2 to 8 the message limits, 9 to 18 the bulletins, 19 the news file.
inline constexpr int DOOR_CONFIG_LINES = 19;
// Optional lines after the news file, which older files lack: QWKE on or off, and how many days
// the record of imported replies keeps an entry.
inline constexpr int QWKE_LINE = 20;
inline constexpr int KEEP_DAYS_LINE = 21;
// Where the log goes: a file name (from the BBS directory), "syslog" or "none"; empty: the default.
inline constexpr int LOG_LINE = 22;
// The caller's character set: "cp437", "utf8" or "auto"; empty or anything else: cp437.
inline constexpr int CHARSET_LINE = 23;
// Whether a download is cut to fit the caller's time left: "OFF" (or N, NO, 0) switches it off.
inline constexpr int TIME_FIT_LINE = 24;
inline constexpr int DOOR_CONFIG_ALL_LINES = TIME_FIT_LINE;
inline constexpr int DEFAULT_KEEP_DAYS = 90;
inline constexpr int MAX_KEEP_DAYS = 3650;
inline constexpr int MESSAGE_LIMIT_COUNT = 7;  // lines 2 to 8: 300 to 38400 bps
inline constexpr int BULLETIN_COUNT = 10;      // lines 9 to 18
inline constexpr int FIRST_LIMIT_LINE = 2;
inline constexpr int FIRST_BULLETIN_LINE = FIRST_LIMIT_LINE + MESSAGE_LIMIT_COUNT;
inline constexpr int NEWS_LINE = FIRST_BULLETIN_LINE + BULLETIN_COUNT;
static_assert(NEWS_LINE == DOOR_CONFIG_LINES && QWKE_LINE == NEWS_LINE + 1);
// The connection speed of each limit line, in file order.
inline constexpr const char* MESSAGE_LIMIT_SPEEDS[MESSAGE_LIMIT_COUNT] = {
    "300", "1200", "2400", "9600", "14400", "19200", "38400"};
// Longest line the door takes in; longer (hand-edited) lines are cut, never split.
inline constexpr std::size_t DOOR_CONFIG_LINE_MAX = 79;
// The location the packet builder gets when corvidex.cfg does not open.
inline constexpr const char* LOCATION_MISSING = "empty";

// What the packet builder takes from corvidex.cfg.
struct DoorConfig {
    bool opened = false;
    // Line 1 with its line end, as a text-mode read gives it: the text followed by "\n"
    // (CR LF in the file). LOCATION_MISSING when the file did not open.
    std::string location = LOCATION_MISSING;
    std::array<int16_t, MESSAGE_LIMIT_COUNT> message_limits{};  // 0 = no limit
    // First blank-delimited word of lines 9 to 18; empty when the line is empty or missing.
    std::array<std::string, BULLETIN_COUNT> bulletins;
    std::string news_file;  // line 19, the same way
    // Lines (from 1) that hold control bytes, which would end up in the packet's control file or
    // in a file name: each reads as an empty line.
    std::vector<int> refused_lines;
    // Line 20: "N", "NO", "OFF" or "0" (any case) switch the QWKE extension off; anything else,
    // an empty or missing line included, leaves it on.
    bool qwke = true;
    // Line 21: days an imported reply stays recorded; empty, 0 or no number: the default.
    int keep_days = DEFAULT_KEEP_DAYS;
    // Line 22: the log's place as the sysop set it; empty for corvidex.log in the BBS directory.
    std::string log;
    // Line 23: "cp437", "utf8" or "auto" in lower case; cp437 for anything else.
    std::string charset = "cp437";
    // Line 24: off as line 20 is; on when empty or missing.
    bool time_fit = true;
};

// Reads corvidex.cfg in `dir` (the BBS directory; empty: the current directory). Returns 0, or
// -1 when it does not open (then `config` holds the defaults above). A short file leaves the
// missing fields at their defaults.
int read_door_config(DoorConfig& config, const std::string& dir = {});

// The message limit for a connection speed text ("2400", or "KB" at the local keyboard);
// 0 = no limit. corvidex.cfg is read in `dir` as read_door_config reads it.
int16_t read_max_messages(const std::string& speed, const std::string& dir = {});

// Whether a line may be taken in: no control bytes (tab aside) and no DEL. CP437 letters and
// box characters above 0x7F are fine.
bool door_config_line_ok(const std::string& line);
// "corvidex.cfg line 3 holds ..." for the sysop, or empty when no line was refused.
std::string door_config_refusal(const DoorConfig& config);
// Line 20 and 21 as read_door_config takes them.
bool qwke_setting(const std::string& line);
int keep_days_setting(const std::string& line);
// Line 23 as read_door_config takes it: "cp437", "utf8" or "auto".
std::string charset_setting(const std::string& line);

// The file's lines as a DOS text-mode read sees them: CR LF (or LF) ends a line, ^Z ends the
// file. At most `max_lines`; each cut to `max_length` characters, a longer line staying one
// line, so a hand-edited long location cannot shift the lines below it.
std::vector<std::string> door_config_lines(std::string_view bytes, std::size_t max_length,
                                           std::size_t max_lines = SIZE_MAX);
// The file's bytes for its lines in file order: each followed by CR LF. The optional lines after
// the news file go in only up to the last one set, so a file keeps its 19 lines until one is.
std::string door_config_text(const std::vector<std::string>& lines);

// Helpers shared with the tests: the number formed by a line's leading decimal digits (0 when it
// has none, at most 32767), and its first blank-delimited word.
int16_t leading_number(const std::string& line);
std::string first_word(const std::string& line);
