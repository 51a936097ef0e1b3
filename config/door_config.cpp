// SPDX-License-Identifier: Apache-2.0
// corvidex.cfg reader: the message limit per connection speed, and the location, bulletins and
// news file for the packet builder.
#include "config/door_config.h"

#include <cctype>
#include <vector>

#include "platform/dos_fs.h"
#include "platform/text.h"

namespace {

// The file's lines as a DOS text-mode read sees them: CR LF ends a line, ^Z ends the file.
// Each line is cut to DOOR_CONFIG_LINE_MAX characters; a longer line stays one line, so a
// hand-edited long location cannot shift the bulletin lines below it.
bool read_lines(std::vector<std::string>& lines, const std::string& dir) {
    dos::File f;
    const std::string name =
        dir.empty() ? std::string(DOOR_CONFIG_FILE)
                    : dir + (dir.back() == '/' || dir.back() == '\\' ? "" : "/") + DOOR_CONFIG_FILE;
    if (!f.open(name, dos::OpenMode::read_only)) return false;
    // A file that opens but does not read counts as an empty one, as it always has.
    std::string text;
    (void)dos::read_whole(f, text);
    f.close();
    lines = door_config_lines(text, DOOR_CONFIG_LINE_MAX);
    return true;
}

// The limit line for a speed text: 2 for "300" up to 8 for "38400"; 0 for any other text.
int limit_line(const std::string& speed) {
    for (int i = 0; i < MESSAGE_LIMIT_COUNT; ++i)
        if (speed == MESSAGE_LIMIT_SPEEDS[i]) return i + FIRST_LIMIT_LINE;
    return 0;
}

}  // namespace

std::vector<std::string> door_config_lines(std::string_view bytes, std::size_t max_length,
                                           std::size_t max_lines) {
    std::vector<std::string> lines;
    bytes = bytes.substr(0, bytes.find('\x1a'));
    std::size_t pos = 0;
    while (pos < bytes.size() && lines.size() < max_lines) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line.substr(0, max_length));
        pos = end + 1;
    }
    return lines;
}

std::string door_config_text(const std::vector<std::string>& lines) {
    std::size_t n = lines.size();
    while (n > static_cast<std::size_t>(DOOR_CONFIG_LINES) && lines[n - 1].empty()) --n;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += lines[i];
        out += "\r\n";
    }
    return out;
}

int16_t leading_number(const std::string& line) {
    // Held as a signed 16-bit count: a larger number is taken as the largest limit, not wrapped
    // into a negative one.
    const LeadingDigits n = leading_digits(line, INT16_MAX);
    return n.over ? INT16_MAX : static_cast<int16_t>(n.value);
}

std::string first_word(const std::string& line) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    std::size_t end = line.find_first_of(" \t", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool door_config_line_ok(const std::string& line) {
    for (char c : line) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7f) return false;
    }
    return true;
}

std::string door_config_refusal(const DoorConfig& config) {
    if (config.refused_lines.empty()) return {};
    std::string numbers;
    for (std::size_t i = 0; i < config.refused_lines.size(); ++i) {
        if (i > 0) numbers += ", ";
        numbers += std::to_string(config.refused_lines[i]);
    }
    const bool one = config.refused_lines.size() == 1;
    return std::string(DOOR_CONFIG_FILE) + (one ? " line " : " lines ") + numbers +
           (one ? " holds" : " hold") +
           " control bytes, which a packet cannot carry: ignored (write the file again with "
           "corvset)";
}

bool qwke_setting(const std::string& line) {
    std::string word = first_word(line);
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return !(word == "N" || word == "NO" || word == "OFF" || word == "0");
}

int keep_days_setting(const std::string& line) {
    const int16_t days = leading_number(first_word(line));
    if (days <= 0) return DEFAULT_KEEP_DAYS;
    return days > MAX_KEEP_DAYS ? MAX_KEEP_DAYS : days;
}

std::string charset_setting(const std::string& line) {
    std::string word = first_word(line);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "utf-8") word = "utf8";
    return word == "utf8" || word == "auto" ? word : std::string("cp437");
}

int read_door_config(DoorConfig& config, const std::string& dir) {
    config = DoorConfig{};
    std::vector<std::string> lines;
    if (!read_lines(lines, dir)) return -1;
    config.opened = true;
    // A binary or damaged file must not put its bytes into CONTROL.DAT or a file name.
    for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(DOOR_CONFIG_LINES);
         ++i) {
        if (door_config_line_ok(lines[i])) continue;
        lines[i].clear();
        config.refused_lines.push_back(static_cast<int>(i) + 1);
    }
    // The location always carries a line end, also from a last line that had none, so the
    // control file's next line cannot run into it.
    config.location = (lines.empty() ? std::string() : lines[0]) + "\n";
    for (int i = 0; i < MESSAGE_LIMIT_COUNT; ++i) {
        const auto at = static_cast<std::size_t>(FIRST_LIMIT_LINE - 1 + i);
        if (at < lines.size())
            config.message_limits[static_cast<std::size_t>(i)] = leading_number(lines[at]);
    }
    for (int k = 0; k < BULLETIN_COUNT; ++k) {
        const auto at = static_cast<std::size_t>(FIRST_BULLETIN_LINE - 1 + k);
        if (at < lines.size())
            config.bulletins[static_cast<std::size_t>(k)] = first_word(lines[at]);
    }
    if (lines.size() >= static_cast<std::size_t>(NEWS_LINE))
        config.news_file = first_word(lines[NEWS_LINE - 1]);
    if (lines.size() >= static_cast<std::size_t>(QWKE_LINE))
        config.qwke = qwke_setting(lines[QWKE_LINE - 1]);
    if (lines.size() >= static_cast<std::size_t>(KEEP_DAYS_LINE))
        config.keep_days = keep_days_setting(lines[KEEP_DAYS_LINE - 1]);
    if (lines.size() >= static_cast<std::size_t>(LOG_LINE) &&
        door_config_line_ok(lines[LOG_LINE - 1]))
        config.log = first_word(lines[LOG_LINE - 1]);
    if (lines.size() >= static_cast<std::size_t>(CHARSET_LINE))
        config.charset = charset_setting(lines[CHARSET_LINE - 1]);
    if (lines.size() >= static_cast<std::size_t>(TIME_FIT_LINE))
        config.time_fit = qwke_setting(lines[TIME_FIT_LINE - 1]);
    return 0;
}

int16_t read_max_messages(const std::string& speed, const std::string& dir) {
    if (speed == "KB") return 0;
    int line = limit_line(speed);
    if (line == 0) return 0;
    std::vector<std::string> lines;
    if (!read_lines(lines, dir)) return 0;
    if (lines.size() < static_cast<std::size_t>(line)) return 0;
    if (!door_config_line_ok(lines[static_cast<std::size_t>(line - 1)]))
        return 0;  // refused, as read_door_config does
    return leading_number(lines[static_cast<std::size_t>(line - 1)]);
}
