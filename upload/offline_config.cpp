// SPDX-License-Identifier: Apache-2.0
// Control replies of the reader's offline configuration: q-scan flags and last-read pointers.
#include "upload/offline_config.h"

#include <cctype>
#include <vector>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/host_records.h"
#include "host/message_base.h"
#include "platform/text.h"

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

// The command word of the subject and what follows it.
void split_subject(const QwkHeader& reply, std::string& word, std::string& argument) {
    std::string_view s = trim(reply.field(qwk::SUBJECT, qwk::SUBJECT_LEN));
    std::size_t blank = s.find(' ');
    word = upper(s.substr(0, blank));
    argument = blank == std::string_view::npos ? std::string() : std::string(trim(s.substr(blank)));
}

}  // namespace

ControlCommand control_command(const QwkHeader& reply) {
    if (upper(trim(reply.field(qwk::TO, qwk::TO_LEN))) != upper(CONTROL_NAME))
        return ControlCommand::NONE;
    std::string word, argument;
    split_subject(reply, word, argument);
    if (word == "ADD") return ControlCommand::ADD;
    if (word == "DROP") return ControlCommand::DROP;
    if (word == "RESET") return ControlCommand::RESET;
    return ControlCommand::NONE;
}

bool reset_pointer(const std::string& argument, const PostIndex& posts, uint32_t& pointer) {
    const int count = posts.count;
    bool below_end = false;
    std::size_t i = 0;
    if (i < argument.size() && argument[i] == '-') {
        below_end = true;
        ++i;
    }
    long n = 0;
    const std::size_t digits_from = i;
    while (i < argument.size() && std::isdigit(static_cast<unsigned char>(argument[i])) &&
           n <= 100000)
        n = n * 10 + (argument[i++] - '0');
    if (i != argument.size() || (below_end && i == digits_from)) return false;
    if (argument.empty()) n = 0;  // plain: to the end

    auto qscan_of = [&](long k) {
        return posts.records[static_cast<std::size_t>(k)].qscan_number();
    };
    long k;
    if (argument.empty()) {
        k = count;
    } else if (below_end) {
        k = count - n;
    } else {
        k = n < count ? n : count;
    }
    if (count == 0 && argument.empty()) return false;
    pointer = k >= 1 ? qscan_of(k) : 0;
    return true;
}

HostResult apply_control_reply(DoorState& s, const ControlContext& where, const QwkHeader& reply,
                               ControlCommand command, ControlChanges& changes,
                               std::vector<ControlLine>& shown) {
    std::string word, argument;
    split_subject(reply, word, argument);
    return apply_control(s, where, reply.conference(), command, argument, changes, shown);
}

HostResult apply_control(DoorState& s, const ControlContext& where, uint16_t conference,
                         ControlCommand command, const std::string& argument,
                         ControlChanges& changes, std::vector<ControlLine>& shown) {
    const std::vector<SubBoard>& subs = where.subs;
    if (conference >= subs.size() || !may_read_sub(s, subs[conference])) {
        shown.push_back({true, " SKIPPED...Invalid Conference For Offline Configuration."});
        return {};
    }
    const SubBoard& sub = subs[conference];

    if (command == ControlCommand::DROP) {
        if (s.door_user.qscan(conference) != 0) changes.door_user = true;
        s.door_user.set_qscan(conference, 0);
        shown.push_back({false, "Removed From Q-Scan: " + sub.name()});
        return {};
    }
    if (command == ControlCommand::ADD) {
        if (s.door_user.qscan(conference) != 1) changes.door_user = true;
        s.door_user.set_qscan(conference, 1);
        shown.push_back({false, "Added To Q-Scan: " + sub.name()});
        if (argument.empty()) return {};  // ADD alone leaves the pointer where it is
    }

    // The index as the change sees it: posts of this packet stored before the command count.
    PostIndex posts;
    uint32_t pointer = 0;
    int h = -1;
    const HostResult r = read_post_index(where.tx, sub, posts, h);
    if (r.code == HOST_BUSY) return r;
    if (!r.ok() || !reset_pointer(argument, posts, pointer)) {
        shown.push_back({true, " SKIPPED...Pointer Not Changed: " + sub.name()});
        return {};
    }
    set_qscan_pointer(s.pending_user, conference, pointer);
    changes.pointers = true;
    shown.push_back({false, "Pointer Reset: " + sub.name()});
    return {};
}

void show_control(const std::vector<ControlLine>& shown) {
    for (const ControlLine& line : shown) {
        if (line.skipped) {
            send_ansi(ansi::CYAN);
            send_line(line.text);
        } else {
            send_ansi(ansi::GREEN);
            send_text("Status : ");
            send_ansi(ansi::YELLOW);
            send_line(line.text);
        }
        send_ansi(ansi::RESET);
    }
}

std::vector<TodoorCommand> parse_todoor(std::string_view text) {
    std::vector<TodoorCommand> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::vector<std::string_view> words;
        for (std::size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            if (i > start) words.push_back(line.substr(start, i - start));
        }
        if (words.size() < 2 || words[1].size() > 5 ||
            words[1].find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const long number = std::stol(std::string(words[1]));
        if (number > 0xFFFF) continue;
        TodoorCommand c;
        c.conference = static_cast<uint16_t>(number);
        const std::string verb = upper(words[0]);
        if (verb == "AREA" && words.size() >= 3) {
            // The flags are case-sensitive: "D" drops; "a", "p" or "g" subscribes. A line with
            // both or neither is not understood.
            const bool drop = words[2].find('D') != std::string_view::npos;
            const bool add = words[2].find_first_of("apg") != std::string_view::npos;
            if (drop == add) continue;
            c.command = drop ? ControlCommand::DROP : ControlCommand::ADD;
        } else if (verb == "RESET" && words.size() <= 3) {
            c.command = ControlCommand::RESET;
            if (words.size() == 3) {
                if (words[2].find_first_not_of("0123456789") != std::string_view::npos) continue;
                c.argument = "-" + std::string(words[2]);  // that many back from the end
            } else {
                c.argument = "0";  // the start of the area: everything again
            }
        } else {
            continue;
        }
        out.push_back(std::move(c));
    }
    return out;
}
