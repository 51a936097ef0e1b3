// Rebuilding a reply as a host message text.
#include "upload/reply_text.h"

#include <cstdio>

#include "apps/edition.h"
#include "core/door_state.h"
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

ReplyTextParts reply_text_parts(int user_number) {
    const int node = door.host_config.node_number();
    ReplyTextParts p;
    p.sender = format_sender(door.user, user_number, node);
    char tag[128];
    if (node != 0)
        std::snprintf(tag, sizeof tag, "Corvidex %s: %s - @%d", DOOR_VERSION,
                      door.host_config.system_name().c_str(), node);
    else
        std::snprintf(tag, sizeof tag, "Corvidex %s: %s", DOOR_VERSION,
                      door.host_config.system_name().c_str());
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
                             std::string_view body, std::time_t when) {
    // "%25.25s" of the To field: its 25 characters, ending early at a zero byte.
    char raw[qwk::TO_LEN + 1] = {};
    reply.field(qwk::TO, qwk::TO_LEN).copy(raw, qwk::TO_LEN);
    char to[qwk::TO_LEN + 8];
    std::snprintf(to, sizeof to, "%25.25s", raw);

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
