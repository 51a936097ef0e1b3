// The commit after a delivered packet: the caller's downloaded mail leaves EMAIL.DAT, its
// texts are freed unless another mail shares them, and each local sender gets a read notice.
#include "download/commit.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/console_io.h"
#include "core/door_state.h"
#include "host/email.h"
#include "host/host_user.h"
#include "platform/clock.h"
#include "platform/dos_fs.h"

namespace {

std::string read_notice(const MailHeader& mail, int user_number) {
    std::string reader = (mail.anony() & MAIL_HIDE_READER) ? " >UNKNOWN< " : format_sender(door.user, user_number, 0);
    return reader + " read your mail on " + date_text() + " Via Corvidex/QWK";
}

// Another live record still names the text (the host lets several recipients share one).
bool text_shared(const std::vector<MailHeader>& mail, std::size_t self, const MessageRef& ref) {
    for (std::size_t j = 0; j < mail.size(); ++j)
        if (j != self && !mail[j].is_free() && mail[j].message() == ref) return true;
    return false;
}

bool write_record(dos::File& f, std::size_t i, const MailHeader& h) {
    return f.seek(static_cast<int64_t>(i * email_dat::RECORD_SIZE)) &&
           f.write(h.bytes.data(), h.bytes.size()) == static_cast<long>(h.bytes.size());
}

// Moves the live records down over the free ones, in order, and cuts the file after them. The
// records before the first free one stay where they are and are not rewritten.
void compact(dos::File& f, const std::vector<MailHeader>& mail) {
    std::size_t first_free = 0;
    while (first_free < mail.size() && !mail[first_free].is_free()) ++first_free;
    if (first_free == mail.size()) return;
    std::string tail;
    std::size_t kept = first_free;
    for (std::size_t i = first_free; i < mail.size(); ++i) {
        if (mail[i].is_free()) continue;
        tail.append(reinterpret_cast<const char*>(mail[i].bytes.data()), email_dat::RECORD_SIZE);
        ++kept;
    }
    if (!tail.empty()) {
        if (!f.seek(static_cast<int64_t>(first_free * email_dat::RECORD_SIZE))) return;
        if (f.write(tail.data(), tail.size()) != static_cast<long>(tail.size())) return;
    }
    f.truncate(static_cast<int64_t>(kept * email_dat::RECORD_SIZE));
}

}  // namespace

void commit_download(int user_number) {
    send_ansi(ansi::RED);
    const bool delivered = door.packet_delivered;
    door.packet_delivered = false;
    if (!delivered || door.door_user.delete_email() == 0 || door.user.mail_waiting == 0) {
        send_text(1, "Writing Updated Q-Scan Pointers...");
        return;
    }
    send_text(1, "Writing Updated Q-Scan and E-Mail Pointers...");

    dos::File f;
    if (!f.open(email_dat_path(), dos::OpenMode::read_write)) return;
    std::vector<MailHeader> mail(static_cast<std::size_t>(f.length() > 0 ? f.length() : 0) / email_dat::RECORD_SIZE);
    {
        std::vector<uint8_t> bytes(mail.size() * email_dat::RECORD_SIZE);
        const long got = bytes.empty() ? 0 : f.read(bytes.data(), bytes.size());
        mail.resize(got > 0 ? static_cast<std::size_t>(got) / email_dat::RECORD_SIZE : 0);
        for (std::size_t i = 0; i < mail.size(); ++i)
            std::memcpy(mail[i].bytes.data(), bytes.data() + i * email_dat::RECORD_SIZE, email_dat::RECORD_SIZE);
    }

    const uint32_t now = static_cast<uint32_t>(door_clock::wall_now());
    for (std::size_t i = 0; i < mail.size(); ++i) {
        if (!is_personal_mail(mail[i], user_number)) continue;
        const MailHeader original = mail[i];
        free_mail_header(mail[i], now);
        // The record goes first: a crash after it only leaks the text, never leaves a live
        // record on freed blocks. A record that could not be freed keeps its text.
        if (!write_record(f, i, mail[i])) {
            mail[i] = original;
            continue;
        }
        if (!text_shared(mail, i, original.message())) delete_text(original.message(), EMAIL_STORE);
        add_short_message(original.from_user(), original.from_sys(), read_notice(original, user_number));
        if (door.pending_user.mail_waiting > 0) --door.pending_user.mail_waiting;
    }
    compact(f, mail);
}
