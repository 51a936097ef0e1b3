// SPDX-License-Identifier: Apache-2.0
// The caller's USER.LST record, single-field updates of other users' records, chain.txt and
// MODEM.DAT's port speed.
#include "host/host_user.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/dos_fs.h"
#include "platform/text.h"

namespace {

// chain.txt is a few hundred bytes; the cap only keeps a damaged file from filling memory.
constexpr std::size_t CHAIN_MAX_BYTES = 64 * 1024;
constexpr int CHAIN_LINES = 20;
constexpr uint8_t MAIL_WAITING_MAX = 255;

int64_t record_offset(int n) {
    return static_cast<int64_t>(n) * static_cast<int64_t>(USER_RECORD_SIZE);
}

}  // namespace

// Decimal digits after optional leading blanks, up to the first non-digit; 0 for none and for
// values that do not fit the door's signed 16-bit numbers.
int16_t parse_chain_number(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const LeadingDigits n = leading_digits(std::string_view(line).substr(i), 32767);
    return n.over ? 0 : static_cast<int16_t>(n.value);
}

namespace {

// User n's record from the open USER.LST; a record the file does not hold whole is missing.
HostResult whole_record_at(dos::File& f, const std::string& path, int n, HostUser& record) {
    if (!f.seek(record_offset(n))) return HostResult::from_errno(errno != 0 ? errno : EIO, path);
    const long got = dos::read_fully(f, record.bytes.data(), record.bytes.size());
    if (got < 0) return HostResult::from_errno(errno != 0 ? errno : EIO, path);
    if (got != static_cast<long>(record.bytes.size()))
        return HostResult::failure(HOST_MISSING, path);
    return {};
}

}  // namespace

std::string modem_dat_path(const HostContext& ctx) {
    return ctx.data_dir + "MODEM.DAT";
}

bool parse_chain_text(const std::string& text, int16_t& user_number, int16_t& ansi,
                      std::string& speed_text) {
    std::string lines[CHAIN_LINES];
    int count = 0;
    std::size_t pos = 0;
    while (count < CHAIN_LINES && pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines[count++] = line;
        pos = end + 1;
    }
    if (count < CHAIN_LINES) return false;
    user_number = parse_chain_number(lines[0]);
    ansi = parse_chain_number(lines[13]);
    speed_text = lines[19].substr(0, SPEED_TEXT_MAX);
    return true;
}

HostResult read_chain_file(const std::string& path, int16_t& user_number, int16_t& ansi,
                           std::string& speed_text) {
    std::string text;
    errno = 0;
    // A path that does not resolve sets no errno.
    if (!dos::read_whole_file(path, text, CHAIN_MAX_BYTES))
        return HostResult::from_errno(errno != 0 ? errno : ENOENT, path);
    if (!parse_chain_text(text, user_number, ansi, speed_text))
        return HostResult::failure(HOST_DAMAGED, path);
    return {};
}

void load_user_fields(const HostUser& record, UserFields& u) {
    const uint8_t* b = record.bytes.data();
    u.name = le::get_text(b, user_lst::NAME, user_lst::NAME_LEN);
    u.sl = b[user_lst::SL];
    u.dsl = b[user_lst::DSL];
    u.mail_waiting = b[user_lst::MAIL_WAITING];
    u.age = b[user_lst::AGE];
    u.board_access = le::get16(b, user_lst::BOARD_ACCESS);
    u.dir_access = le::get16(b, user_lst::DIR_ACCESS);
    u.restrictions = le::get16(b, user_lst::RESTRICTIONS);
    u.messages_posted = le::get16(b, user_lst::MESSAGES_POSTED);
    u.posts_today = le::get16(b, user_lst::POSTS_TODAY);
    for (std::size_t i = 0; i < user_lst::QSCAN_PTR_COUNT; ++i)
        u.qscan_ptr[i] = le::get32(b, user_lst::QSCAN_PTR + 4 * i);
    u.net_posts = le::get16(b, user_lst::NET_POSTS);
#if CORVIDEX_EDITION == 64
    for (std::size_t i = 0; i < user_lst::QSCAN_PTR_HI_COUNT; ++i)
        u.qscan_ptr_hi[i] = le::get32(b, user_lst::QSCAN_PTR_HI + 4 * i);
#endif
}

void store_user_fields(const UserFields& p, HostUser& record) {
    uint8_t* b = record.bytes.data();
    b[user_lst::MAIL_WAITING] = p.mail_waiting;
    le::put16(b, user_lst::MESSAGES_POSTED, p.messages_posted);
    le::put16(b, user_lst::POSTS_TODAY, p.posts_today);
    le::put16(b, user_lst::NET_POSTS, p.net_posts);
    for (std::size_t i = 0; i < user_lst::QSCAN_PTR_COUNT; ++i)
        le::put32(b, user_lst::QSCAN_PTR + 4 * i, p.qscan_ptr[i]);
#if CORVIDEX_EDITION == 64
    for (std::size_t i = 0; i < user_lst::QSCAN_PTR_HI_COUNT; ++i)
        le::put32(b, user_lst::QSCAN_PTR_HI + 4 * i, p.qscan_ptr_hi[i]);
#endif
}

HostResult read_user_record(const HostContext& ctx, int n, HostUser& record) {
    const std::string path = user_lst_path(ctx);
    if (n < 1) return HostResult::failure(HOST_MISSING, path);
    dos::File f;
    errno = 0;
    // Read-write as the host expects, but a no-write run may work on a read-only copy. A path
    // that does not resolve sets no errno.
    if (!f.open(path, ctx.no_write ? dos::OpenMode::read_only : dos::OpenMode::read_write))
        return HostResult::from_errno(errno != 0 ? errno : ENOENT, path);
    HostUser got;
    const HostResult r = whole_record_at(f, path, n, got);
    if (r.ok()) record = got;
    return r;
}

HostResult write_user_record(const HostContext& ctx, int n, const HostUser& record) {
    if (n < 1) return HostResult::failure(HOST_MISSING, user_lst_path(ctx));
    if (ctx.no_write) return {};
    // In place under the file's lock, like every change of USER.LST.
    HostTransaction tx(ctx);
    int h = -1;
    HostResult r = tx.begin();
    if (r.ok()) r = tx.open(user_lst_path(ctx), HostOpen::must_exist, h);
    if (r.ok())
        r = tx.write(h, static_cast<int64_t>(n) * static_cast<int64_t>(record.bytes.size()),
                     record.bytes.data(), record.bytes.size());
    if (r.ok()) r = tx.commit();
    return r;
}

std::string format_sender(const UserFields& u, int user_number, int node_number) {
    std::string out;
    out.reserve(u.name.size() + 16);
    bool word_start = true;
    for (char ch : u.name) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool upper = c >= 'A' && c <= 'Z';
        if (word_start) {
            out += ch;
            if (upper) word_start = false;
        } else if (upper) {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += ch;
            if (c >= 0x20 && c <= 0x2F) word_start = true;
        }
    }
    out += " #" + std::to_string(user_number);
    if (node_number != 0) out += " @" + std::to_string(node_number);
    return out;
}

uint32_t modem_port_speed(const std::string& modem_dat_bytes) {
    if (modem_dat_bytes.size() < modem_dat::MIN_SIZE) return 0;
    return le::get16(reinterpret_cast<const uint8_t*>(modem_dat_bytes.data()),
                     modem_dat::PORT_SPEED);
}

uint32_t read_modem_port_speed(const HostContext& ctx) {
    std::string bytes;
    // The speed lies near the start; the cap keeps a stray huge file from being read whole.
    if (!dos::read_whole_file(modem_dat_path(ctx), bytes, 64 * 1024)) return 0;
    return modem_port_speed(bytes);
}

std::string user_lst_path(const HostContext& ctx) {
    return ctx.data_dir + "USER.LST";
}

namespace {

// Opens USER.LST for a change and reads user n's record; `present` is false beyond its end.
HostResult user_record(HostTransaction& tx, int n, std::size_t record_size, int& h,
                       std::vector<uint8_t>& rec, bool& present) {
    present = false;
    HostResult r = tx.open(user_lst_path(tx.context()), HostOpen::must_exist, h);
    if (!r.ok()) return r;
    rec.assign(record_size, 0);
    std::size_t got = 0;
    r = tx.read(h, static_cast<int64_t>(n) * static_cast<int64_t>(record_size), rec.data(),
                record_size, got);
    if (!r.ok()) return r;
    present = got == record_size;
    return {};
}

int64_t record_offset(int n, std::size_t record_size) {
    return static_cast<int64_t>(n) * static_cast<int64_t>(record_size);
}

}  // namespace

HostResult flag_short_message(HostTransaction& tx, int n, std::size_t record_size) {
    if (n < 1) return {};  // record 0 is not a user
    int h = -1;
    std::vector<uint8_t> rec;
    bool present = false;
    HostResult r = user_record(tx, n, record_size, h, rec, present);
    if (!r.ok() || !present) return r;
    const uint32_t flags = le::get32(rec.data(), user_lst::STATUS_FLAGS);
    if (flags & user_lst::STATUS_SHORT_MESSAGE) return {};
    le::put32(rec.data(), user_lst::STATUS_FLAGS, flags | user_lst::STATUS_SHORT_MESSAGE);
    return tx.write(h, record_offset(n, record_size) + static_cast<int64_t>(user_lst::STATUS_FLAGS),
                    rec.data() + user_lst::STATUS_FLAGS, 4);
}

HostResult bump_mail_waiting(HostTransaction& tx, int n, std::size_t record_size) {
    if (n < 1) return {};
    int h = -1;
    std::vector<uint8_t> rec;
    bool present = false;
    HostResult r = user_record(tx, n, record_size, h, rec, present);
    if (!r.ok() || !present) return r;
    // The count is one byte; it stays at its top rather than wrap to "no mail".
    uint8_t& waiting = rec[user_lst::MAIL_WAITING];
    if (waiting >= MAIL_WAITING_MAX) return {};
    ++waiting;
    return tx.write(h, record_offset(n, record_size) + static_cast<int64_t>(user_lst::MAIL_WAITING),
                    &waiting, 1);
}

HostResult write_back_user(HostTransaction& tx, int n, std::size_t record_size,
                           const UserFields& loaded, const UserFields& pending, HostUser& written) {
    if (n < 1 || record_size != written.bytes.size())
        return HostResult::failure(HOST_IO, user_lst_path(tx.context()));
    int h = -1;
    std::vector<uint8_t> rec;
    bool present = false;
    HostResult r = user_record(tx, n, record_size, h, rec, present);
    if (!r.ok()) return r;
    if (!present) return HostResult::failure(HOST_DAMAGED, user_lst_path(tx.context()));
    uint8_t* b = rec.data();
    // A count moves by what this run did to it, kept within its field.
    const auto moved = [](long now, long before, long after, long top) {
        return std::clamp(now + (after - before), 0L, top);
    };
    b[user_lst::MAIL_WAITING] = static_cast<uint8_t>(moved(
        b[user_lst::MAIL_WAITING], loaded.mail_waiting, pending.mail_waiting, MAIL_WAITING_MAX));
    le::put16(
        b, user_lst::MESSAGES_POSTED,
        static_cast<uint16_t>(moved(le::get16(b, user_lst::MESSAGES_POSTED), loaded.messages_posted,
                                    pending.messages_posted, 0xFFFF)));
    le::put16(b, user_lst::POSTS_TODAY,
              static_cast<uint16_t>(moved(le::get16(b, user_lst::POSTS_TODAY), loaded.posts_today,
                                          pending.posts_today, 0xFFFF)));
    le::put16(b, user_lst::NET_POSTS,
              static_cast<uint16_t>(moved(le::get16(b, user_lst::NET_POSTS), loaded.net_posts,
                                          pending.net_posts, 0xFFFF)));
    for (std::size_t i = 0; i < user_lst::QSCAN_PTR_COUNT; ++i)
        if (pending.qscan_ptr[i] != loaded.qscan_ptr[i])
            le::put32(b, user_lst::QSCAN_PTR + 4 * i, pending.qscan_ptr[i]);
#if CORVIDEX_EDITION == 64
    for (std::size_t i = 0; i < user_lst::QSCAN_PTR_HI_COUNT; ++i)
        if (pending.qscan_ptr_hi[i] != loaded.qscan_ptr_hi[i])
            le::put32(b, user_lst::QSCAN_PTR_HI + 4 * i, pending.qscan_ptr_hi[i]);
#endif
    r = tx.write(h, record_offset(n, record_size), b, record_size);
    if (!r.ok()) return r;
    std::copy(rec.begin(), rec.end(), written.bytes.begin());
    return {};
}
