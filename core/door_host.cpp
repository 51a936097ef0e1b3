// SPDX-License-Identifier: Apache-2.0
// The host operations with the run's state filled in: each passes the state's directories,
// switch and caller to the operation in host/ that takes them.
#include "core/door_host.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/console_io.h"
#include "core/door_state.h"
#include "core/time_left.h"
#include "host/chain_time.h"
#include "platform/console.h"
#include "platform/event_log.h"

namespace {

constexpr uint8_t MAIL_WAITING_MAX = 255;

void read_local_answers(int16_t& user_number, int16_t& ansi, std::string& speed_text) {
    send_line("");
    send_text("Please Enter User Number:");
    user_number = parse_chain_number(console::read_line());
    send_text("Do You Have Local ANSI ? (Y/N)");
    std::string answer = console::read_line();
    for (char& c : answer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ansi = answer == "Y" ? 1 : 0;
    speed_text = "KB";
}

}  // namespace

HostContext door_read_context(const DoorState& s) {
    HostContext ctx;
    ctx.data_dir = door_data_dir(s);
    ctx.msgs_dir = door_msgs_dir(s);
    ctx.no_write = s.no_write != 0;
    return ctx;
}

int read_personal_mail(const DoorState& s, int user_number, std::vector<MailHeader>& mail) {
    return read_personal_mail(door_read_context(s), user_number, mail);
}

namespace {

// chain.txt is read whole up to this size, as host/ reads it.
constexpr std::size_t CHAIN_READ_MAX = 64 * 1024;

// Why chain.txt gives no user, or "" when it names one; `number` gets that user.
std::string chain_text_fault(const DoorState& s, int16_t& number) {
    std::string text;
    errno = 0;
    if (!dos::read_whole_file(door_bbs_dir(s) + "chain.txt", text, CHAIN_READ_MAX)) {
        const int error_number = errno != 0 ? errno : ENOENT;
        return "chain.txt cannot be read in " + s.start_dir + ": " + std::strerror(error_number);
    }
    int16_t ansi = 0;
    std::string speed;
    if (!parse_chain_text(text, number, ansi, speed)) {
        int lines = 0;
        for (std::size_t pos = 0; pos < text.size(); ++lines) {
            std::size_t end = text.find('\n', pos);
            pos = end == std::string::npos ? text.size() : end + 1;
        }
        const char* missing = lines < 1    ? "line 1 (the user number)"
                              : lines < 14 ? "line 14 (the ANSI flag)"
                                           : "line 20 (the speed)";
        return "chain.txt is too short: it has " + std::to_string(lines) + " line" +
               (lines == 1 ? "" : "s") + " and lacks " + missing;
    }
    if (number <= 0) {
        const std::size_t end = text.find_first_of("\r\n");
        return "chain.txt line 1 gives no user number above 0 (\"" + text.substr(0, end) + "\")";
    }
    return {};
}

}  // namespace

std::string invalid_user_reason(const DoorState& s) {
    int16_t number = s.typed_user_number;
    if (s.local_mode) {
        if (number <= 0) return "the number typed at the local prompt is not a user number above 0";
    } else {
        std::string fault = chain_text_fault(s, number);
        if (!fault.empty()) return fault;
    }
    const std::string path = user_lst_path(door_read_context(s));
    // The sysop is told the name as CONFIG.DAT gives it.
    HostContext named;
    named.data_dir = s.host_config.data_dir();
    const std::string shown = user_lst_path(named);
    dos::File f;
    errno = 0;
    if (!f.open(path, s.no_write ? dos::OpenMode::read_only : dos::OpenMode::read_write)) {
        const int error_number = errno != 0 ? errno : ENOENT;
        return shown + " cannot be opened: " + std::strerror(error_number);
    }
    const int64_t records = f.length() / static_cast<int64_t>(USER_RECORD_SIZE);
    const std::string from = s.local_mode ? "typed" : "from chain.txt";
    if (number >= records)
        return "user " + std::to_string(number) + " (" + from + ") is beyond " + shown +
               ", whose last record is user " + std::to_string(records - 1);
    return "user " + std::to_string(number) + " (" + from + "): the record cannot be read from " +
           shown;
}

void read_chain_info(DoorState& s, int16_t& user_number, std::string& speed_text) {
    int16_t number = 0;
    int16_t ansi = 0;
    std::string speed;
    if (s.local_mode) {
        read_local_answers(number, ansi, speed);
        s.typed_user_number = number;
    } else if (!read_chain_file(door_bbs_dir(s) + "chain.txt", number, ansi, speed).ok()) {
        number = 0;
    } else {
        start_time_left(read_chain_seconds_left(door_bbs_dir(s) + "chain.txt"));
    }
    if (number > 0 && read_user_record(door_read_context(s), number, s.host_user).ok())
        load_user_fields(s);
    else
        number = 0;
    s.user_number = number;
    s.ansi = ansi;
    s.speed_text = speed;
    user_number = number;
    speed_text = speed;
}

void load_user_fields(DoorState& s) {
    load_user_fields(s.host_user, s.user);
    s.pending_user = s.user;
}

void store_user_fields(DoorState& s) {
    store_user_fields(s.pending_user, s.host_user);
    s.user = s.pending_user;
}

void note_own_mail_bump(DoorState& s) {
    // The record on disk has it already: the loaded and the pending copies both move, so the
    // caller's write-back neither loses nor repeats it, and a later scan sees the mail.
    if (s.user.mail_waiting < MAIL_WAITING_MAX) ++s.user.mail_waiting;
    if (s.pending_user.mail_waiting < MAIL_WAITING_MAX) ++s.pending_user.mail_waiting;
}

int read_subs(const DoorState& s, std::vector<SubBoard>& subs) {
    return read_subs(door_read_context(s), subs);
}

bool may_read_sub(const DoorState& s, const SubBoard& sub) {
    return may_read_sub(s.user, sub);
}
bool may_scan_sub(const DoorState& s, const SubBoard& sub) {
    return may_scan_sub(s.user, s.ansi, sub);
}
bool is_network_sub(const DoorState& s, const SubBoard& sub) {
    return is_network_sub(sub, s.host_config.node_number());
}

int read_post_index(const DoorState& s, const SubBoard& sub, PostIndex& index) {
    return read_post_index(door_read_context(s), sub, index);
}

std::string read_text(const DoorState& s, std::string_view store_name, const MessageRef& ref) {
    return read_text(door_read_context(s), store_name, ref);
}
