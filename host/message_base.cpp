// SPDX-License-Identifier: Apache-2.0
// The message base records: reading SUBS.DAT, post indexes and STATUS.DAT, and the rules for
// which subs and posts the caller sees.
#include "host/message_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/le_bytes.h"
#include "platform/dos_fs.h"

static_assert(sizeof(SubBoard) == subs_dat::RECORD_SIZE);
static_assert(sizeof(PostHeader) == post_header::RECORD_SIZE);  // the index is read in place

std::string subs_dat_path(const HostContext& ctx) {
    return ctx.data_dir + "SUBS.DAT";
}

int read_subs_checked(const HostContext& ctx, std::vector<SubBoard>& subs) {
    subs.clear();
    dos::File f;
    if (!f.open(subs_dat_path(ctx), dos::OpenMode::read_only)) return -1;
    std::vector<SubBoard> got(static_cast<std::size_t>(MAX_SUBS));
    long n = dos::read_fully(f, got.data(), got.size() * sizeof(SubBoard));
    if (n < 0) return -1;
    got.resize(static_cast<std::size_t>(n) / sizeof(SubBoard));  // a partial last record is ignored
    subs = std::move(got);
    return static_cast<int>(subs.size());
}

int read_subs(const HostContext& ctx, std::vector<SubBoard>& subs) {
    return std::max(read_subs_checked(ctx, subs), 0);
}

bool letters_match(uint16_t required, uint16_t held) {
    return required == 0 || (required & held) != 0;
}

bool may_read_sub(const UserFields& u, const SubBoard& sub) {
    return u.sl >= sub.read_sl() && u.age >= sub.min_age() &&
           letters_match(sub.required_access(), u.board_access);
}

bool ansi_only_excluded(const SubBoard& sub, int ansi) {
    return (sub.anony() & ANONY_ANSI_ONLY) != 0 && ansi <= 0;
}

bool may_scan_sub(const UserFields& user, int ansi, const SubBoard& sub) {
    return may_read_sub(user, sub) && !ansi_only_excluded(sub, ansi);
}

bool is_network_sub(const SubBoard& sub, int node_number) {
    return sub.net_type() != 0 && node_number != 0;
}

namespace {

void empty_index(PostIndex& index) {
    index.records.assign(static_cast<std::size_t>(POST_INDEX_RECORDS), PostHeader{});
    index.count = 0;
    index.records_read = 0;
}

// The usable count of an index of which `got` bytes were read: the stored count may claim more
// posts than the door handles or the file holds.
void count_posts(PostIndex& index, std::size_t got) {
    index.records_read = static_cast<int>(got / post_header::RECORD_SIZE);
    index.count = index.records_read == 0
                      ? 0
                      : std::min({static_cast<int>(index.records[0].owner_user()),
                                  POST_INDEX_MAX_POSTS, index.records_read - 1});
}

}  // namespace

int read_post_index(const HostContext& ctx, const SubBoard& sub, PostIndex& index) {
    empty_index(index);
    dos::File f;
    // Reading needs no write access or lock; a change reads it again through its transaction.
    if (!f.open(post_index_path(ctx, sub), dos::OpenMode::read_only)) return -1;
    long n = dos::read_fully(f, index.records.data(), POST_INDEX_BYTES);
    f.close();
    if (n < 0) return -1;
    count_posts(index, static_cast<std::size_t>(n));
    return index.count;
}

bool is_new_post(const UserFields& user, const PostHeader& post, int sub_index) {
    return post.qscan_number() > qscan_pointer(user, sub_index);
}

HostResult read_host_status(const HostContext& ctx, HostStatus& status) {
    const std::string path = status_dat_path(ctx);
    dos::File f;
    errno = 0;
    // A path that does not resolve (a missing directory, an unmapped drive) sets no errno.
    if (!f.open(path, dos::OpenMode::read_only))
        return HostResult::from_errno(errno != 0 ? errno : ENOENT, path);
    HostStatus got;
    const long n = dos::read_fully(f, got.bytes.data(), got.bytes.size());
    if (n < 0) return HostResult::from_errno(errno != 0 ? errno : EIO, path);
    if (n != static_cast<long>(got.bytes.size())) return HostResult::failure(HOST_DAMAGED, path);
    status = got;
    return {};
}

std::string post_index_path(const HostContext& ctx, const SubBoard& sub) {
    return ctx.data_dir + sub.file_name() + ".SUB";
}
std::string status_dat_path(const HostContext& ctx) {
    return ctx.data_dir + "STATUS.DAT";
}

HostResult read_post_index(HostTransaction& tx, const SubBoard& sub, PostIndex& index,
                           int& handle) {
    empty_index(index);
    HostResult r = tx.open(post_index_path(tx.context(), sub), HostOpen::must_exist, handle);
    if (!r.ok()) return r;
    std::size_t got = 0;
    r = tx.read(handle, 0, index.records.data(), POST_INDEX_BYTES, got);
    if (!r.ok()) return r;
    count_posts(index, got);
    return {};
}

HostResult read_host_status(HostTransaction& tx, HostStatus& status, int& handle) {
    HostResult r = tx.open(status_dat_path(tx.context()), HostOpen::must_exist, handle);
    if (!r.ok()) return r;
    std::size_t got = 0;
    r = tx.read(handle, 0, status.bytes.data(), status.bytes.size(), got);
    if (!r.ok()) return r;
    if (got != status.bytes.size())
        return HostResult::failure(HOST_DAMAGED, status_dat_path(tx.context()));
    return {};
}

HostResult write_post_records(HostTransaction& tx, int handle, const PostIndex& index, int first,
                              int last, int old_count) {
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(index.records.data());
    const std::size_t rec = post_header::RECORD_SIZE;
    if (first >= 1 && last >= first && last < POST_INDEX_RECORDS) {
        // Records past the old count are named by nothing until the count is written.
        const std::size_t from = static_cast<std::size_t>(first) * rec;
        const auto at = static_cast<int64_t>(from);
        const std::size_t n = static_cast<std::size_t>(last - first + 1) * rec;
        HostResult r = first > old_count ? tx.write_unnamed(handle, at, raw + from, n)
                                         : tx.write(handle, at, raw + from, n);
        if (!r.ok()) return r;
    }
    return tx.write(handle, post_header::OWNER_USER, raw + post_header::OWNER_USER, 2);
}

HostResult write_status_counters(HostTransaction& tx, int handle, const HostStatus& status) {
    // From the post count to the end of the serial in one write: the bytes between were read
    // under the same lock, so they go back as they are.
    static_assert(status_dat::POST_COUNT < status_dat::QSCAN_SERIAL);
    return tx.write(handle, status_dat::POST_COUNT, status.bytes.data() + status_dat::POST_COUNT,
                    status_dat::QSCAN_SERIAL + 4 - status_dat::POST_COUNT);
}

HostResult write_post_index(const HostContext& ctx, const SubBoard& sub, const PostIndex& index,
                            int last_record, bool may_create) {
    if (last_record < 0 || last_record >= POST_INDEX_RECORDS ||
        static_cast<std::size_t>(last_record) >= index.records.size())
        return HostResult::failure(HOST_REFUSED, post_index_path(ctx, sub));
    if (ctx.no_write) return {};
    // In place under the journal: a kill mid-write is rolled back, and the file stays the host's.
    HostTransaction tx(ctx);
    int h = -1;
    HostResult r = tx.begin();
    if (r.ok())
        r = tx.open(post_index_path(ctx, sub), may_create ? HostOpen::create : HostOpen::must_exist,
                    h);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(index.records.data());
    if (r.ok())
        r = tx.write(h, 0, raw,
                     static_cast<std::size_t>(last_record + 1) * post_header::RECORD_SIZE);
    if (r.ok()) r = tx.commit();
    return r;
}

HostResult write_host_status(const HostContext& ctx, const HostStatus& status) {
    if (ctx.no_write) return {};
    HostTransaction tx(ctx);
    int h = -1;
    HostResult r = tx.begin();
    if (r.ok()) r = tx.open(status_dat_path(ctx), HostOpen::must_exist, h);
    if (r.ok()) r = tx.write(h, 0, status.bytes.data(), status.bytes.size());
    if (r.ok()) r = tx.commit();
    return r;
}
