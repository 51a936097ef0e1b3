// The message base records: reading SUBS.DAT, post indexes and STATUS.DAT, and the rules for
// which subs and posts the caller sees.
#include "host/message_base.h"

#include <cstring>

#include <algorithm>

#include "core/door_state.h"
#include "host/le_bytes.h"
#include "platform/dos_fs.h"

static_assert(sizeof(SubBoard) == subs_dat::RECORD_SIZE);
static_assert(sizeof(PostHeader) == post_header::RECORD_SIZE);  // the index is read in place

namespace {

// Fills buf with up to n bytes from the current position; the count read, or -1 on an error.
long read_fully(dos::File& f, void* buf, std::size_t n) {
    auto* p = static_cast<uint8_t*>(buf);
    std::size_t got = 0;
    while (got < n) {
        long r = f.read(p + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
}

}  // namespace

std::string subs_dat_path() { return door.host_config.data_dir() + "SUBS.DAT"; }
std::string post_index_path(const SubBoard& sub) { return door.host_config.data_dir() + sub.file_name() + ".SUB"; }
std::string status_dat_path() { return door.host_config.data_dir() + "STATUS.DAT"; }

int read_subs(std::vector<SubBoard>& subs) {
    subs.clear();
    dos::File f;
    if (!f.open(subs_dat_path(), dos::OpenMode::read_only)) return 0;
    std::vector<SubBoard> got(static_cast<std::size_t>(MAX_SUBS));
    long n = read_fully(f, got.data(), got.size() * sizeof(SubBoard));
    if (n <= 0) return 0;
    got.resize(static_cast<std::size_t>(n) / sizeof(SubBoard));  // a partial last record is ignored
    subs = std::move(got);
    return static_cast<int>(subs.size());
}

bool letters_match(uint16_t required, uint16_t held) { return required == 0 || (required & held) != 0; }

bool may_read_sub(const SubBoard& sub) {
    const UserFields& u = door.user;
    return u.sl >= sub.read_sl() && u.age >= sub.min_age() && letters_match(sub.required_access(), u.board_access);
}

bool ansi_only_excluded(const SubBoard& sub) { return (sub.anony() & ANONY_ANSI_ONLY) != 0 && door.ansi <= 0; }

bool may_scan_sub(const SubBoard& sub) { return may_read_sub(sub) && !ansi_only_excluded(sub); }

bool is_network_sub(const SubBoard& sub) { return sub.net_type() != 0 && door.host_config.node_number() != 0; }

int read_post_index(const SubBoard& sub, PostIndex& index) {
    index.records.assign(static_cast<std::size_t>(POST_INDEX_RECORDS), PostHeader{});
    index.count = 0;
    index.records_read = 0;
    dos::File f;
    // Reading needs no write access; the writer opens the file again.
    if (!f.open(post_index_path(sub), dos::OpenMode::read_only)) return -1;
    long n = read_fully(f, index.records.data(), POST_INDEX_BYTES);
    f.close();
    if (n < 0) return -1;
    index.records_read = static_cast<int>(static_cast<std::size_t>(n) / post_header::RECORD_SIZE);
    if (index.records_read == 0) return 0;
    // The stored count may claim more posts than the door handles or the file holds.
    int stored = index.records[0].owner_user();
    index.count = std::min({stored, POST_INDEX_MAX_POSTS, index.records_read - 1});
    return index.count;
}

int write_post_index(const SubBoard& sub, const PostIndex& index, int last_record, bool may_create) {
    if (last_record < 0 || last_record >= POST_INDEX_RECORDS ||
        static_cast<std::size_t>(last_record) >= index.records.size())
        return -1;
    if (door.no_write) return 0;
    std::string path = post_index_path(sub);
    std::size_t bytes = static_cast<std::size_t>(last_record + 1) * post_header::RECORD_SIZE;

    // A write of several pages can be cut short by a kill, which would leave headers half old
    // and half new (two posts naming one text). So a change is written in place only when it
    // adds records after the live ones: those go first, then record 0 with the new count (one
    // record inside the first page, written whole). Any other change (a full sub dropping its
    // oldest post shifts every record) goes beside the old index and takes its place in one
    // rename. Bytes past the records written are kept either way.
    static_assert(sizeof(PostHeader) == post_header::RECORD_SIZE);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(index.records.data());
    std::vector<uint8_t> content;
    {
        dos::File old;
        if (old.open(path, dos::OpenMode::read_write)) {
            int64_t length = old.length();
            if (length < 0) return -1;
            content.resize(static_cast<std::size_t>(length));
            if (length > 0 && read_fully(old, content.data(), content.size()) != static_cast<long>(content.size()))
                return -1;
            const std::size_t rec = post_header::RECORD_SIZE;
            std::size_t present = content.size() / rec;
            std::size_t live = present == 0 ? 0 : std::min<std::size_t>(le::get16(content.data(), post_header::OWNER_USER), present - 1);
            std::size_t first_new = live + 1;
            if (present > 0 && first_new <= static_cast<std::size_t>(last_record) + 1 &&
                std::memcmp(content.data() + rec, raw + rec, (first_new - 1) * rec) == 0) {
                if (bytes > first_new * rec) {
                    if (!old.seek(static_cast<int64_t>(first_new * rec))) return -1;
                    std::size_t n = bytes - first_new * rec;
                    if (old.write(raw + first_new * rec, n) != static_cast<long>(n)) return -1;
                }
                if (!old.seek(0) || old.write(raw, rec) != static_cast<long>(rec)) return -1;
                return 0;
            }
        } else if (!may_create || dos::file_exists(path)) {
            return -1;
        }
    }
    if (content.size() < bytes) content.resize(bytes);
    std::memcpy(content.data(), raw, bytes);

    std::string temp = path + "$";
    dos::File f;
    if (!f.open(temp, dos::OpenMode::create)) return -1;
    bool written = f.write(content.data(), content.size()) == static_cast<long>(content.size());
    f.close();
    if (!written || dos::replace_file(temp, path) != 0) {
        dos::remove_file(temp);
        return -1;
    }
    return 0;
}

bool is_new_post(const PostHeader& post, int sub_index) {
    return post.qscan_number() > qscan_pointer(door.user, sub_index);
}

int read_host_status(HostStatus& status) {
    dos::File f;
    if (!f.open(status_dat_path(), dos::OpenMode::read_only)) return -1;
    HostStatus got;
    if (read_fully(f, got.bytes.data(), got.bytes.size()) != static_cast<long>(got.bytes.size())) return -1;
    status = got;
    return 0;
}

int write_host_status(const HostStatus& status) {
    if (door.no_write) return 0;
    dos::File f;
    if (!f.open(status_dat_path(), dos::OpenMode::read_write)) return -1;
    return f.seek(0) && f.write(status.bytes.data(), status.bytes.size()) == static_cast<long>(status.bytes.size())
               ? 0
               : -1;
}
