// Control replies of the reader's offline configuration: q-scan flags and last-read pointers.
#include "upload/offline_config.h"

#include <cctype>
#include <vector>

#include "core/console_io.h"
#include "core/door_state.h"
#include "host/host_records.h"

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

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

void apply_control_reply(const QwkHeader& reply, ControlCommand command, ControlChanges& changes) {
    std::vector<SubBoard> subs;
    read_subs(subs);
    const uint16_t conference = reply.conference();
    if (conference >= subs.size() || !may_read_sub(subs[conference])) {
        send_ansi(ansi::CYAN);
        send_text(1, " SKIPPED...Invalid Conference For Offline Configuration.");
        send_ansi(ansi::RESET);
        return;
    }
    const SubBoard& sub = subs[conference];
    std::string word, argument;
    split_subject(reply, word, argument);

    if (command == ControlCommand::DROP) {
        if (door.door_user.qscan(conference) != 0) changes.door_user = true;
        door.door_user.set_qscan(conference, 0);
        show_status("Removed From Q-Scan: " + sub.name());
        return;
    }
    if (command == ControlCommand::ADD) {
        if (door.door_user.qscan(conference) != 1) changes.door_user = true;
        door.door_user.set_qscan(conference, 1);
        show_status("Added To Q-Scan: " + sub.name());
        if (argument.empty()) return;  // ADD alone leaves the pointer where it is
    }

    PostIndex posts;
    uint32_t pointer = 0;
    if (read_post_index(sub, posts) < 0 || !reset_pointer(argument, posts, pointer)) {
        send_ansi(ansi::CYAN);
        send_text(1, " SKIPPED...Pointer Not Changed: " + sub.name());
        send_ansi(ansi::RESET);
        return;
    }
    set_qscan_pointer(door.pending_user, conference, pointer);
    changes.pointers = true;
    show_status("Pointer Reset: " + sub.name());
}
