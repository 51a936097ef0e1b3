// SPDX-License-Identifier: Apache-2.0
// The commit after a delivered packet: the caller's downloaded mail is freed in EMAIL.DAT, its
// texts are freed unless another mail shares them, and each local sender gets a read notice.
// One pass over EMAIL.DAT; what is kept and written grows with the caller's mail, not the file.
#include "download/commit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/edition.h"
#include "host/email.h"
#include "host/host_user.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"

namespace {

// Records read at a time: about 64 KB.
constexpr std::size_t PIECE_RECORDS = 640;

// A set of text references: block-store texts (nearly all) in a table by first block.
class RefSet {
  public:
    void insert(const MessageRef& r) {
        if (is_block(r))
            blocks_[r.location] = true;
        else
            other_.insert(key(r));
    }
    bool contains(const MessageRef& r) const {
        return is_block(r) ? bool(blocks_[r.location]) : other_.count(key(r)) != 0;
    }

  private:
    static bool is_block(const MessageRef& r) {
        return r.storage_type == text_store::STORAGE_BLOCKS &&
               r.location < static_cast<uint32_t>(text_store::BLOCK_TABLE_ENTRIES);
    }
    static uint64_t key(const MessageRef& r) { return uint64_t{r.storage_type} << 32 | r.location; }
    std::vector<bool> blocks_ = std::vector<bool>(text_store::BLOCK_TABLE_ENTRIES);
    std::unordered_set<uint64_t> other_;
};

std::string record_key(const MailHeader& h) {
    return std::string(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size());
}

struct Doomed {
    std::size_t record = 0;
    MailHeader header;
};

// The caller's records that the packet carried, one per packed record (two identical records are
// two mails), and the texts of the packet's mail that a mail that stays still names.
HostResult find_doomed(HostTransaction& tx, int h, std::size_t count, const DoorState& s,
                       int user_number, std::vector<Doomed>& doomed, RefSet& kept_texts) {
    std::unordered_map<std::string, int> packed;
    RefSet packed_texts;
    for (const MailHeader& m : s.packed_mail) {
        ++packed[record_key(m)];
        packed_texts.insert(m.message());
    }
    std::vector<uint8_t> piece(PIECE_RECORDS * email_dat::RECORD_SIZE);
    for (std::size_t first = 0; first < count; first += PIECE_RECORDS) {
        const std::size_t n = std::min(PIECE_RECORDS, count - first);
        std::size_t got = 0;
        HostResult r = tx.read(h, static_cast<int64_t>(first * email_dat::RECORD_SIZE),
                               piece.data(), n * email_dat::RECORD_SIZE, got);
        if (!r.ok()) return r;
        for (std::size_t i = 0; i < got / email_dat::RECORD_SIZE; ++i) {
            const uint8_t* p = piece.data() + i * email_dat::RECORD_SIZE;
            const uint16_t to_sys = le::get16(p, email_dat::TO_SYS);
            const uint16_t to_user = le::get16(p, email_dat::TO_USER);
            if (to_sys == 0 && to_user == 0) continue;  // free
            if (to_sys == 0 && to_user == user_number) {
                MailHeader m;
                std::memcpy(m.bytes.data(), p, email_dat::RECORD_SIZE);
                auto it =
                    is_personal_mail(m, user_number) ? packed.find(record_key(m)) : packed.end();
                if (it != packed.end() && it->second > 0) {
                    --it->second;
                    doomed.push_back({first + i, m});
                    continue;
                }
            }
            // The host lets several recipients share one text: it stays while a mail names it.
            const MessageRef ref = MessageRef::from_bytes(p + email_dat::MESSAGE);
            if (packed_texts.contains(ref)) kept_texts.insert(ref);
        }
        if (got < n * email_dat::RECORD_SIZE) break;
    }
    return {};
}

// The freed records, a run of neighbours in one write.
HostResult free_records(HostTransaction& tx, int h, const std::vector<Doomed>& doomed) {
    std::vector<uint8_t> run;
    std::size_t run_first = 0;
    const auto flush = [&]() -> HostResult {
        if (run.empty()) return {};
        HostResult r = tx.write(h, static_cast<int64_t>(run_first * email_dat::RECORD_SIZE),
                                run.data(), run.size());
        run.clear();
        return r;
    };
    for (const Doomed& d : doomed) {
        if (!run.empty() && d.record != run_first + run.size() / email_dat::RECORD_SIZE) {
            HostResult r = flush();
            if (!r.ok()) return r;
        }
        if (run.empty()) run_first = d.record;
        MailHeader gone = d.header;
        free_mail_header(gone);
        run.insert(run.end(), gone.bytes.begin(), gone.bytes.end());
    }
    return flush();
}

}  // namespace

bool announce_commit(DoorState& s) {
    send_ansi(ansi::RED);
    const bool delivered = s.packet_delivered;
    s.packet_delivered = false;
    if (!delivered || s.door_user.delete_email() == 0 || s.user.mail_waiting == 0) {
        send_line("Writing Updated Q-Scan Pointers...");
        return false;
    }
    send_line("Writing Updated Q-Scan and E-Mail Pointers...");
    return true;
}

HostResult delete_downloaded_mail(DoorState& s, HostTransaction& tx, int user_number) {
    if (s.packed_mail.empty()) return {};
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

    std::vector<Doomed> doomed;
    RefSet kept_texts;
    r = find_doomed(tx, h, count, s, user_number, doomed, kept_texts);
    if (!r.ok()) return r;
    if (doomed.empty()) return {};

    // Each record is freed before its text, so that a reader between the two never finds a live
    // mail on free blocks.
    r = free_records(tx, h, doomed);
    if (!r.ok()) return r;
    RefSet freed;
    std::vector<MessageRef> texts;
    for (const Doomed& d : doomed) {
        const MessageRef ref = d.header.message();
        if (kept_texts.contains(ref) || freed.contains(ref)) continue;
        texts.push_back(ref);
        freed.insert(ref);
    }
    r = delete_texts(tx, texts, EMAIL_STORE);
    if (!r.ok()) return r;

    const std::string tail = std::string(" read your mail on ") + date_text() + " Via Corvidex/QWK";
    const std::string named = format_sender(s.user, user_number, 0) + tail;
    const std::string hidden = " >UNKNOWN< " + tail;
    std::vector<ShortNotice> notices;
    notices.reserve(doomed.size());
    for (const Doomed& d : doomed) {
        const MailHeader& m = d.header;
        if (m.from_sys() == 0)
            notices.push_back({m.from_user(), 0, (m.anony() & MAIL_HIDE_READER) ? hidden : named});
        if (s.pending_user.mail_waiting > 0) --s.pending_user.mail_waiting;
    }
    return add_short_messages(tx, notices, USER_RECORD_SIZE);
}

void commit_download(DoorState& s, int user_number) {
    if (!announce_commit(s)) return;
    const UserFields before = s.pending_user;
    HostResult r;
    {
        HostTransaction tx(door_host_context(s));
        r = tx.begin();
        if (r.ok()) r = delete_downloaded_mail(s, tx, user_number);
        if (r.ok()) r = tx.commit();
    }  // rolled back here unless committed
    if (!r.ok()) {
        s.pending_user.mail_waiting = before.mail_waiting;
        event_log::write("downloaded mail not deleted: " + describe(r));
    }
}
