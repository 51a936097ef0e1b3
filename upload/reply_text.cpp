// SPDX-License-Identifier: Apache-2.0
// Rebuilding a reply as a host message text.
#include "upload/reply_text.h"

#include <cstdio>

#include "core/door_state.h"
#include "host/edition.h"
#include "host/host_user.h"
#include "platform/clock.h"

namespace {
constexpr std::size_t DATE_LINE_LEN = 24;
constexpr const char* RESPONSE_TO = "Response To: ";
}  // namespace

std::size_t ReplyTextParts::fixed_length() const {
    // sender CR LF, date CR LF, "Response To: " + 25 + CR LF CR LF, body, CR LF, tag
    return sender.size() + 2 + DATE_LINE_LEN + 2 + 13 + qwk::TO_LEN + 4 + 2 + tag.size();
}

ReplyTextParts reply_text_parts(const DoorState& s, int user_number) {
    const int node = s.host_config.node_number();
    ReplyTextParts p;
    p.sender = format_sender(s.user, user_number, node);
    char tag[128];
    if (node != 0)
        std::snprintf(tag, sizeof tag, "Corvidex %s: %s - @%d", DOOR_VERSION,
                      s.host_config.system_name().c_str(), node);
    else
        std::snprintf(tag, sizeof tag, "Corvidex %s: %s", DOOR_VERSION,
                      s.host_config.system_name().c_str());
    p.tag = tag;
    return p;
}

std::string reply_date_line(std::time_t when) {
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm t = door_clock::local_time(when);
    char line[40];
    std::snprintf(line, sizeof line, "%s %s %02d %02d:%02d:%02d %04d",
                  DAYS[(t.tm_wday % 7 + 7) % 7], MONTHS[(t.tm_mon % 12 + 12) % 12], t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return line;
}

std::string build_reply_text(const ReplyTextParts& parts, const QwkHeader& reply,
                             std::string_view body, std::time_t when, std::string_view whole_to) {
    const std::string to =
        whole_to.size() > qwk::TO_LEN ? std::string(whole_to) : reply.printed_25(qwk::TO);

    std::string assembled;
    assembled.reserve(parts.fixed_length() + body.size());
    assembled += parts.sender;
    assembled += "\r\n";
    assembled += reply_date_line(when);
    assembled += "\r\n";
    assembled += RESPONSE_TO;
    assembled += to;
    assembled += "\r\n\r\n";
    assembled += body;
    assembled += "\r\n";
    assembled += parts.tag;

    std::string text;
    text.reserve(assembled.size() + assembled.size() / 16 + 64);
    for (char c : assembled) {
        if (static_cast<uint8_t>(c) == qwk::LINE_END)
            text += "\r\n";
        else
            text += c;
    }
    return text;
}

namespace {

// The value after `name` when `line` starts with it, letter case ignored.
bool starts_with_name(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != name[i]) return false;
    }
    return true;
}

std::string trimmed_value(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\0'))
        v.remove_suffix(1);
    return std::string(v);
}

}  // namespace

QwkeLines read_qwke_lines(std::string_view body) {
    QwkeLines q;
    std::size_t pos = 0;
    bool any = false;
    for (;;) {
        std::size_t end = pos;
        while (end < body.size() && static_cast<uint8_t>(body[end]) != qwk::LINE_END &&
               body[end] != '\r')
            ++end;
        if (end == body.size()) break;  // a line without its end is body text
        const std::string_view line = body.substr(pos, end - pos);
        std::size_t next = end + 1;
        if (body[end] == '\r' && next < body.size() && body[next] == '\n') ++next;
        if (starts_with_name(line, "SUBJECT:")) {
            q.subject = trimmed_value(line.substr(8));
            if (q.subject.size() > HOST_TITLE_MAX) q.subject.resize(HOST_TITLE_MAX);
        } else if (starts_with_name(line, "TO:")) {
            q.to = trimmed_value(line.substr(3));
        } else if (!starts_with_name(line, "FROM:")) {
            // One empty line after the QWKE lines belongs to them.
            if (any && line.empty()) pos = next;
            break;
        }
        any = true;
        pos = next;
    }
    q.body_start = any ? pos : 0;
    return q;
}
