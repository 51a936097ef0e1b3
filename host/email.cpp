// SPDX-License-Identifier: Apache-2.0
// E-mail headers and short messages: reading EMAIL.DAT, the slot rules, adding records.
#include "host/email.h"

#include <cstring>

#include "host/host_user.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"

std::string email_dat_path(const HostContext& ctx) {
    return ctx.data_dir + "EMAIL.DAT";
}
std::string smw_dat_path(const HostContext& ctx) {
    return ctx.data_dir + "SMW.DAT";
}

int read_mail_headers(const HostContext& ctx, std::vector<MailHeader>& mail) {
    mail.clear();
    dos::File f;
    if (!f.open(email_dat_path(ctx), dos::OpenMode::read_only)) return -1;
    // Unreadable is not empty: a writer taking it for empty would put its record on record 0.
    std::string bytes;
    if (!dos::read_whole(f, bytes)) return -1;
    const std::size_t n = bytes.size() / email_dat::RECORD_SIZE;
    mail.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(mail[i].bytes.data(), bytes.data() + i * email_dat::RECORD_SIZE,
                    email_dat::RECORD_SIZE);
    return static_cast<int>(n);
}

int read_personal_mail(const HostContext& ctx, int user_number, std::vector<MailHeader>& mail) {
    mail.clear();
    dos::File f;
    if (!f.open(email_dat_path(ctx), dos::OpenMode::read_only)) return -1;
    // A piece at a time: EMAIL.DAT may be large (or sparse), the caller's share of it small.
    std::vector<uint8_t> piece(MAIL_PIECE_RECORDS * email_dat::RECORD_SIZE);
    const auto each_personal = [&](auto take) {
        for (;;) {
            const long got = f.read(piece.data(), piece.size());
            if (got < 0) return false;
            const std::size_t n = static_cast<std::size_t>(got) / email_dat::RECORD_SIZE;
            for (std::size_t i = 0; i < n; ++i) {
                MailHeader h;
                std::memcpy(h.bytes.data(), piece.data() + i * email_dat::RECORD_SIZE,
                            email_dat::RECORD_SIZE);
                if (is_personal_mail(h, user_number)) take(h);
            }
            if (static_cast<std::size_t>(got) < piece.size()) return true;
        }
    };
    // A file of more than one piece is counted first: a caller with a great many mails then gets
    // one list of its final size, not one that doubles (and is held twice while it moves).
    if (f.length() > static_cast<int64_t>(piece.size())) {
        std::size_t count = 0;
        if (!each_personal([&count](const MailHeader&) { ++count; }) || !f.seek(0)) return -1;
        mail.reserve(count);
    }
    if (!each_personal([&mail](const MailHeader& h) { mail.push_back(h); })) return -1;
    return static_cast<int>(mail.size());
}

bool is_personal_mail(const MailHeader& h, int user_number) {
    return user_number > 0 && h.to_sys() == 0 && h.to_user() == user_number &&
           h.date() != MAIL_DELETED_DATE;
}

std::vector<int> personal_mail(const std::vector<MailHeader>& mail, int user_number) {
    std::vector<int> found;
    for (std::size_t i = 0; i < mail.size(); ++i)
        if (is_personal_mail(mail[i], user_number)) found.push_back(static_cast<int>(i));
    return found;
}

void free_mail_header(MailHeader& h) {
    h.set_to_sys(0);
    h.set_to_user(0);
    h.set_date(MAIL_DELETED_DATE);
    h.set_message(MessageRef{0, 0xFFFFFFFFu});
}

std::size_t new_mail_slot(const std::vector<MailHeader>& mail) {
    return new_record_slot(mail.size(), [&](std::size_t i) { return mail[i].is_free(); });
}

namespace {

// The new-record slot of an open file of `record_size`-byte records whose to_sys and to_user lie
// at the given offsets: right after the last used record, read backwards a piece at a time.
HostResult find_new_slot(HostTransaction& tx, int h, std::size_t record_size, std::size_t to_sys,
                         std::size_t to_user, std::size_t& slot) {
    int64_t length = 0;
    HostResult r = tx.length(h, length);
    if (!r.ok()) return r;
    std::size_t count = static_cast<std::size_t>(length) / record_size;
    std::vector<uint8_t> piece(MAIL_PIECE_RECORDS * record_size);
    while (count > 0) {
        const std::size_t first = count > MAIL_PIECE_RECORDS ? count - MAIL_PIECE_RECORDS : 0;
        const std::size_t want = (count - first) * record_size;
        std::size_t got = 0;
        r = tx.read(h, static_cast<int64_t>(first * record_size), piece.data(), want, got);
        if (!r.ok()) return r;
        if (got != want) return HostResult::failure(HOST_IO, "", EIO);
        for (std::size_t i = count; i > first; --i) {
            const uint8_t* p = piece.data() + (i - 1 - first) * record_size;
            if (le::get16(p, to_sys) != 0 || le::get16(p, to_user) != 0) {
                slot = i;
                return {};
            }
        }
        count = first;
    }
    slot = 0;
    return {};
}

}  // namespace

HostResult add_mail_header(HostTransaction& tx, const MailHeader& h, int& slot) {
    slot = -1;
    int fh = -1;
    HostResult r = tx.open(email_dat_path(tx.context()), HostOpen::create, fh);
    if (!r.ok()) return r;
    std::size_t at = 0;
    r = find_new_slot(tx, fh, email_dat::RECORD_SIZE, email_dat::TO_SYS, email_dat::TO_USER, at);
    if (!r.ok()) return r;
    r = tx.write(fh, static_cast<int64_t>(at * email_dat::RECORD_SIZE), h.bytes.data(),
                 h.bytes.size());
    if (!r.ok()) return r;
    slot = static_cast<int>(at);
    return {};
}

HostResult add_short_message(HostTransaction& tx, int to_user, int to_sys, std::string_view text,
                             std::size_t user_record_size) {
    return add_short_messages(tx, {{to_user, to_sys, std::string(text)}}, user_record_size);
}

HostResult add_short_messages(HostTransaction& tx, const std::vector<ShortNotice>& notices,
                              std::size_t user_record_size) {
    // Only users of this BBS get notices; user 0 would make the notice a free record.
    std::vector<const ShortNotice*> kept;
    for (const ShortNotice& n : notices)
        if (n.to_sys == 0 && n.to_user > 0 && n.to_user <= 0xFFFF) kept.push_back(&n);
    if (kept.empty()) return {};
    int fh = -1;
    HostResult r = tx.open(smw_dat_path(tx.context()), HostOpen::create, fh);
    if (!r.ok()) return r;
    std::size_t at = 0;
    r = find_new_slot(tx, fh, smw_dat::RECORD_SIZE, smw_dat::TO_SYS, smw_dat::TO_USER, at);
    if (!r.ok()) return r;
    // Each notice is used, so the next one's slot is right after it.
    std::vector<uint8_t> out(kept.size() * smw_dat::RECORD_SIZE);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ShortMessage m;
        m.set_text(std::string_view(kept[i]->text).substr(0, smw_dat::TEXT_LEN - 1));
        m.set_to_sys(0);
        m.set_to_user(static_cast<uint16_t>(kept[i]->to_user));
        std::memcpy(out.data() + i * smw_dat::RECORD_SIZE, m.bytes.data(), smw_dat::RECORD_SIZE);
    }
    r = tx.write(fh, static_cast<int64_t>(at * smw_dat::RECORD_SIZE), out.data(), out.size());
    if (!r.ok()) return r;
    std::vector<bool> flagged(0x10000);
    for (const ShortNotice* n : kept) {
        if (flagged[static_cast<std::size_t>(n->to_user)]) continue;
        flagged[static_cast<std::size_t>(n->to_user)] = true;
        r = flag_short_message(tx, n->to_user, user_record_size);
        if (!r.ok()) return r;
    }
    return {};
}
