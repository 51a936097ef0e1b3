// The commit after a delivered packet: the caller's downloaded mail leaves EMAIL.DAT, its
// texts are freed unless another mail shares them, and each local sender gets a read notice.
#include "download/commit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/email.h"
#include "host/host_user.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"

namespace {

std::string read_notice(const UserFields& reader_fields, const MailHeader& mail, int user_number) {
    std::string reader = (mail.anony() & MAIL_HIDE_READER)
                             ? " >UNKNOWN< "
                             : format_sender(reader_fields, user_number, 0);
    return reader + " read your mail on " + date_text() + " Via Corvidex/QWK";
}

// The mail the packet carried, one match per packed record (two identical records are two mails).
bool take_packed(std::vector<MailHeader>& packed, const MailHeader& h) {
    for (std::size_t k = 0; k < packed.size(); ++k)
        if (packed[k].bytes == h.bytes) {
            packed.erase(packed.begin() + static_cast<long>(k));
            return true;
        }
    return false;
}

struct Doomed {
    std::size_t record = 0;
    MailHeader header;
    bool shared = false;  // another mail that stays names the same text
};

// Reads EMAIL.DAT a piece at a time, calling `each(record number, header)`.
template <typename Each>
HostResult walk_mail(HostTransaction& tx, int h, std::size_t count, Each each) {
    std::vector<uint8_t> piece(MAIL_PIECE_RECORDS * email_dat::RECORD_SIZE);
    for (std::size_t first = 0; first < count; first += MAIL_PIECE_RECORDS) {
        const std::size_t n = std::min(MAIL_PIECE_RECORDS, count - first);
        std::size_t got = 0;
        HostResult r = tx.read(h, static_cast<int64_t>(first * email_dat::RECORD_SIZE),
                               piece.data(), n * email_dat::RECORD_SIZE, got);
        if (!r.ok()) return r;
        for (std::size_t i = 0; i < got / email_dat::RECORD_SIZE; ++i) {
            MailHeader m;
            std::memcpy(m.bytes.data(), piece.data() + i * email_dat::RECORD_SIZE,
                        email_dat::RECORD_SIZE);
            each(first + i, m);
        }
    }
    return {};
}

// Moves the live records down over the free ones, in order, and cuts the file after them; the
// records before the first free one are not rewritten.
HostResult compact(HostTransaction& tx, int h, std::size_t count) {
    std::size_t kept = 0;
    bool moved_any = false;
    std::vector<uint8_t> out;
    std::size_t out_at = 0;
    HostResult failed;
    HostResult r = walk_mail(tx, h, count, [&](std::size_t i, const MailHeader& m) {
        if (!failed.ok()) return;
        if (m.is_free()) {
            moved_any = true;
            return;
        }
        if (moved_any) {
            if (out.empty()) out_at = kept;
            out.insert(out.end(), m.bytes.begin(), m.bytes.end());
            // Flushed a piece at a time: the place written is always below what was read.
            if (out.size() >= MAIL_PIECE_RECORDS * email_dat::RECORD_SIZE) {
                failed = tx.write(h, static_cast<int64_t>(out_at * email_dat::RECORD_SIZE),
                                  out.data(), out.size());
                out.clear();
            }
        }
        (void)i;
        ++kept;
    });
    if (!r.ok()) return r;
    if (!failed.ok()) return failed;
    if (!out.empty()) {
        r = tx.write(h, static_cast<int64_t>(out_at * email_dat::RECORD_SIZE), out.data(),
                     out.size());
        if (!r.ok()) return r;
    }
    if (!moved_any) return {};
    return tx.truncate(h, static_cast<int64_t>(kept * email_dat::RECORD_SIZE));
}

}  // namespace

HostResult commit_download(DoorState& s, HostTransaction& tx, int user_number) {
    send_ansi(ansi::RED);
    const bool delivered = s.packet_delivered;
    s.packet_delivered = false;
    if (!delivered || s.door_user.delete_email() == 0 || s.user.mail_waiting == 0) {
        send_text(1, "Writing Updated Q-Scan Pointers...");
        return {};
    }
    send_text(1, "Writing Updated Q-Scan and E-Mail Pointers...");

    const HostContext& ctx = tx.context();
    // The store before EMAIL.DAT, in the order every change of mail takes them.
    const std::string store = block_store_path(ctx, EMAIL_STORE);
    int store_h = -1;
    if (dos::file_exists(store)) {
        HostResult r = tx.open(store, HostOpen::must_exist, store_h);
        if (!r.ok()) return r;
    }
    int h = -1;
    HostResult r = tx.open(email_dat_path(ctx), HostOpen::must_exist, h);
    if (r.code == HOST_MISSING) return {};  // no EMAIL.DAT, no mail to delete
    if (!r.ok()) return r;
    int64_t length = 0;
    r = tx.length(h, length);
    if (!r.ok()) return r;
    const std::size_t count = static_cast<std::size_t>(length) / email_dat::RECORD_SIZE;

    std::vector<MailHeader> packed = s.packed_mail;
    std::vector<Doomed> doomed;
    r = walk_mail(tx, h, count, [&](std::size_t i, const MailHeader& m) {
        if (is_personal_mail(m, user_number) && take_packed(packed, m))
            doomed.push_back({i, m, false});
    });
    if (!r.ok()) return r;
    if (doomed.empty()) return {};
    // The host lets several recipients share one text: it stays while a mail that stays names it.
    std::size_t next = 0;
    r = walk_mail(tx, h, count, [&](std::size_t i, const MailHeader& m) {
        while (next < doomed.size() && doomed[next].record < i) ++next;
        if ((next < doomed.size() && doomed[next].record == i) || m.is_free()) return;
        for (Doomed& d : doomed)
            if (d.header.message() == m.message()) d.shared = true;
    });
    if (!r.ok()) return r;

    std::vector<MessageRef> freed;
    for (const Doomed& d : doomed) {
        MailHeader gone = d.header;
        free_mail_header(gone);
        r = tx.write(h, static_cast<int64_t>(d.record * email_dat::RECORD_SIZE), gone.bytes.data(),
                     gone.bytes.size());
        if (!r.ok()) return r;
        const MessageRef ref = d.header.message();
        bool done = d.shared;
        for (const MessageRef& f : freed) done = done || f == ref;
        if (!done) {
            r = delete_text(tx, ref, EMAIL_STORE);
            if (!r.ok()) return r;
            freed.push_back(ref);
        }
        r = add_short_message(tx, d.header.from_user(), d.header.from_sys(),
                              read_notice(s.user, d.header, user_number), USER_RECORD_SIZE);
        if (!r.ok()) return r;
        if (s.pending_user.mail_waiting > 0) --s.pending_user.mail_waiting;
    }
    return compact(tx, h, count);
}

void commit_download(DoorState& s, int user_number) {
    HostTransaction tx(door_host_context(s));
    const UserFields before = s.pending_user;
    HostResult r = tx.begin();
    if (r.ok()) r = commit_download(s, tx, user_number);
    if (r.ok()) r = tx.commit();
    if (!r.ok()) {
        s.pending_user.mail_waiting = before.mail_waiting;
        event_log::write("downloaded mail not deleted: " + describe(r));
    }
}
