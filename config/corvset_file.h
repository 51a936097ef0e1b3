// SPDX-License-Identifier: Apache-2.0
// corvidex.cfg as the configuration program loads and saves it: 19 lines kept exactly as typed,
// and the three optional setting lines after them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "config/door_config.h"

// The values, in file order.
struct CorvsetValues {
    std::string location;
    std::array<std::string, MESSAGE_LIMIT_COUNT> message_limits;  // MESSAGE_LIMIT_SPEEDS
    std::array<std::string, BULLETIN_COUNT> bulletins;
    std::string news_file;
    std::string qwke;       // line 20: "OFF" switches the QWKE extension off; empty: on
    std::string keep_days;  // line 21: days an imported reply stays recorded; empty: 90
    std::string log;        // line 22: the log file, "syslog" or "none"; empty: corvidex.log
    std::string charset;    // line 23: "cp437", "utf8" or "auto"; empty: cp437
    std::string time_fit;   // line 24: "OFF" leaves a download uncut by the time left; empty: on

    std::string& line(int i);  // 0-23, file order
    const std::string& line(int i) const;
};

constexpr int CONFIG_LINES = DOOR_CONFIG_LINES;
// With the optional lines; a file is written with them only when one of them is set, so the
// files of sysops who never set them stay as they were.
constexpr int ALL_CONFIG_LINES = DOOR_CONFIG_ALL_LINES;
constexpr std::size_t MAX_VALUE_LENGTH = 255;  // a longer loaded line is cut
constexpr const char* CONFIG_FILE_NAME = DOOR_CONFIG_FILE_CORVSET;

// The values in a file's bytes: lines end in LF or CR LF, ^Z ends the file; missing lines are
// empty.
CorvsetValues parse_config(std::string_view bytes);
// The file's bytes: 19 lines (21 when a setting line is set), each followed by CR LF.
std::string format_config(const CorvsetValues& values);

// Loads corvidex.cfg from the current directory (any letter case). 1 when loaded, 0 when there
// is no file (all values empty), -1 on an I/O error with `why` naming the file and the reason.
int load_config(CorvsetValues& values, std::string& why);
// What the door will make of the values that the sysop may not expect, one sentence each: a
// message limit that is not a plain number (with what the door reads instead), a bulletin or
// news file that does not exist from the current directory, a value with control bytes. The
// values are saved as typed all the same.
std::vector<std::string> value_warnings(const CorvsetValues& values);

// Writes corvidex.cfg in the current directory, replacing an existing file of any letter case
// only once the new one is complete. 0, or -1 with `why` as for load_config.
int save_config(const CorvsetValues& values, std::string& why);

// A command-line change of the setting lines: "QWKE ON", "QWKE OFF", "KEEP <days>", "LOG <place>",
// "CHARSET CP437|UTF8|AUTO", "TIMEFIT ON|OFF" (words in any case). 0 when `values` was changed, -1
// with `why` when the words are not such a change.
int apply_setting(CorvsetValues& values, std::string_view name, std::string_view value,
                  std::string& why);
