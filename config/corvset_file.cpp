// SPDX-License-Identifier: Apache-2.0
// Loading and saving corvidex.cfg for the configuration program.
#include "config/corvset_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/door_config.h"
#include "platform/dos_fs.h"
#include "platform/text.h"

std::string& CorvsetValues::line(int i) {
    if (i == 0) return location;
    if (i < NEWS_LINE - 1) {
        if (i < FIRST_BULLETIN_LINE - 1)
            return message_limits[static_cast<std::size_t>(i - (FIRST_LIMIT_LINE - 1))];
        return bulletins[static_cast<std::size_t>(i - (FIRST_BULLETIN_LINE - 1))];
    }
    if (i == QWKE_LINE - 1) return qwke;
    if (i == KEEP_DAYS_LINE - 1) return keep_days;
    if (i == LOG_LINE - 1) return log;
    if (i == CHARSET_LINE - 1) return charset;
    if (i == TIME_FIT_LINE - 1) return time_fit;
    return news_file;
}

const std::string& CorvsetValues::line(int i) const {
    return const_cast<CorvsetValues*>(this)->line(i);
}

CorvsetValues parse_config(std::string_view bytes) {
    CorvsetValues values;
    // Split as the door reads the file, only with corvset's longer limit.
    const std::vector<std::string> lines =
        door_config_lines(bytes, MAX_VALUE_LENGTH, static_cast<std::size_t>(ALL_CONFIG_LINES));
    for (std::size_t i = 0; i < lines.size(); ++i) values.line(static_cast<int>(i)) = lines[i];
    return values;
}

std::string format_config(const CorvsetValues& values) {
    std::vector<std::string> lines;
    for (int i = 0; i < ALL_CONFIG_LINES; ++i) lines.push_back(values.line(i));
    return door_config_text(lines);
}

int apply_setting(CorvsetValues& values, std::string_view name, std::string_view value,
                  std::string& why) {
    const std::string n = upper(name), v = upper(value);
    if (n == "QWKE" && (v == "ON" || v == "OFF")) {
        values.qwke = v;
        return 0;
    }
    if (n == "KEEP" && !v.empty() && v.size() <= 4 &&
        v.find_first_not_of("0123456789") == std::string::npos && std::stoi(v) >= 1 &&
        std::stoi(v) <= 3650) {
        values.keep_days = v;
        return 0;
    }
    if (n == "LOG" && !value.empty() && value.size() <= 79 &&
        door_config_line_ok(std::string(value)) && value.find(' ') == std::string_view::npos) {
        // "syslog" and "none" in any case; anything else is the log file's name.
        values.log = (v == "SYSLOG" || v == "NONE")
                         ? std::string(value.size() == 6 ? "syslog" : "none")
                         : std::string(value);
        return 0;
    }
    if (n == "CHARSET" && (v == "CP437" || v == "UTF8" || v == "UTF-8" || v == "AUTO")) {
        values.charset = charset_setting(v);
        return 0;
    }
    if (n == "TIMEFIT" && (v == "ON" || v == "OFF")) {
        values.time_fit = v;
        return 0;
    }
    why = "unknown setting: " + std::string(name) + " " + std::string(value) +
          " (QWKE ON, QWKE OFF, KEEP 1-3650, LOG with a file name, syslog or none, "
          "CHARSET CP437, UTF8 or AUTO, TIMEFIT ON or OFF)";
    return -1;
}

namespace {

std::string reason(int err, const char* fallback) {
    return err != 0 ? std::strerror(err) : fallback;
}

// The Linux path of the configuration file, an existing one of any letter case first.
std::string config_path() {
    std::string path = dos::resolve(CONFIG_FILE_NAME, true);
    return path.empty() ? std::string(CONFIG_FILE_NAME) : path;
}

}  // namespace

int load_config(CorvsetValues& values, std::string& why) {
    values = CorvsetValues{};
    const std::string path = config_path();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return 0;
        why = "cannot read " + path + ": " + reason(errno, "cannot be opened");
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "cannot read " + path + ": " + std::strerror(EISDIR);
        return -1;
    }
    dos::File file;
    errno = 0;
    if (!file.open(path, dos::OpenMode::read_only)) {
        why = "cannot read " + path + ": " + reason(errno, "cannot be opened");
        return -1;
    }
    std::string bytes;
    errno = 0;
    if (!dos::read_whole(file, bytes)) {
        why = "cannot read " + path + ": " + reason(errno, "read error");
        return -1;
    }
    values = parse_config(bytes);
    return 1;
}

int save_config(const CorvsetValues& values, std::string& why) {
    std::string path = config_path();
    int err = 0;
    const char* fallback = "write error";
    switch (dos::write_beside_and_rename(path, format_config(values), err)) {
        case dos::ReplaceStep::done:
            return 0;
        case dos::ReplaceStep::create:
            fallback = "cannot be created";
            break;
        case dos::ReplaceStep::write:
            fallback = "write error";
            break;
        case dos::ReplaceStep::rename:
            fallback = "cannot be replaced";
            break;
    }
    why = "cannot write " + path + ": " + reason(err, fallback);
    return -1;
}

std::vector<std::string> value_warnings(const CorvsetValues& values) {
    std::vector<std::string> out;
    for (int i = 0; i < CONFIG_LINES; ++i) {
        if (!door_config_line_ok(values.line(i)))
            out.push_back("line " + std::to_string(i + 1) +
                          " holds control bytes: the door ignores it");
    }
    for (std::size_t i = 0; i < values.message_limits.size(); ++i) {
        const std::string& text = values.message_limits[i];
        if (text.empty()) continue;
        const bool digits = text.find_first_not_of("0123456789") == std::string::npos;
        const int16_t read = leading_number(text);
        const std::size_t first = text.find_first_not_of('0');
        const bool too_large = digits && read == INT16_MAX && first != std::string::npos &&
                               text.substr(first) != "32767";
        if (digits && !too_large) continue;
        std::string why = too_large ? "is larger than 32767" : "is not a number";
        out.push_back(std::string("the ") + MESSAGE_LIMIT_SPEEDS[i] + " bps limit \"" + text +
                      "\" " + why + ": the door reads it as " +
                      (read == 0 ? std::string("no limit") : std::to_string(read)));
    }
    for (int i = 0; i <= BULLETIN_COUNT; ++i) {
        const std::string path = first_word(
            i < BULLETIN_COUNT ? values.bulletins[static_cast<std::size_t>(i)] : values.news_file);
        if (path.empty() || dos::file_exists(path)) continue;
        out.push_back((i < BULLETIN_COUNT ? "bulletin " + std::to_string(i + 1)
                                          : std::string("the news file")) +
                      " " + path + ": no such file here; the door leaves it out of every packet");
    }
    return out;
}
