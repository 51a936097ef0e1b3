// Control replies of the reader's offline configuration: q-scan flags and last-read pointers.
#include "upload/offline_config.h"

#include <cctype>
#include <vector>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/host_records.h"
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

void show_status(const std::string& text) {
    send_ansi(ansi::GREEN);
    send_text(0, "Status : ");
    send_ansi(ansi::YELLOW);
    send_text(1, text);
    send_ansi(ansi::RESET);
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

void apply_control_reply(DoorState& s, const QwkHeader& reply, ControlCommand command,
                         ControlChanges& changes) {
    std::string word, argument;
    split_subject(reply, word, argument);
    apply_control(s, reply.conference(), command, argument, changes);
}

void apply_control(DoorState& s, uint16_t conference, ControlCommand command,
                   const std::string& argument, ControlChanges& changes) {
    std::vector<SubBoard> subs;
    read_subs(s, subs);
    if (conference >= subs.size() || !may_read_sub(s, subs[conference])) {
        send_ansi(ansi::CYAN);
        send_text(1, " SKIPPED...Invalid Conference For Offline Configuration.");
        send_ansi(ansi::RESET);
        return;
    }
    const SubBoard& sub = subs[conference];

    if (command == ControlCommand::DROP) {
        if (s.door_user.qscan(conference) != 0) changes.door_user = true;
        s.door_user.set_qscan(conference, 0);
        show_status("Removed From Q-Scan: " + sub.name());
        return;
    }
    if (command == ControlCommand::ADD) {
        if (s.door_user.qscan(conference) != 1) changes.door_user = true;
        s.door_user.set_qscan(conference, 1);
        show_status("Added To Q-Scan: " + sub.name());
        if (argument.empty()) return;  // ADD alone leaves the pointer where it is
    }

    PostIndex posts;
    uint32_t pointer = 0;
    if (read_post_index(s, sub, posts) < 0 || !reset_pointer(argument, posts, pointer)) {
        send_ansi(ansi::CYAN);
        send_text(1, " SKIPPED...Pointer Not Changed: " + sub.name());
        send_ansi(ansi::RESET);
        return;
    }
    set_qscan_pointer(s.pending_user, conference, pointer);
    changes.pointers = true;
    show_status("Pointer Reset: " + sub.name());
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
