// SPDX-License-Identifier: Apache-2.0
// The host's message base records (SUBS.DAT, the .SUB post indexes, STATUS.DAT): layouts,
// accessors over the raw bytes, and the rules for which subs and posts a caller sees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/edition.h"
#include "host/host_files.h"
#include "host/host_records.h"
#include "host/le_bytes.h"

// SUBS.DAT: 63-byte records back to back, no header.
namespace subs_dat {
inline constexpr std::size_t RECORD_SIZE = 63;
inline constexpr std::size_t NAME = 0, NAME_LEN = 41;
inline constexpr std::size_t FILE_NAME = 41, FILE_NAME_LEN = 9;
inline constexpr std::size_t READ_SL = 51;
inline constexpr std::size_t POST_SL = 52;
inline constexpr std::size_t ANONY = 53;
inline constexpr std::size_t MIN_AGE = 54;
inline constexpr std::size_t MAX_POSTS = 55;
inline constexpr std::size_t REQUIRED_ACCESS = 57;
inline constexpr std::size_t STORAGE_TYPE = 59;
inline constexpr std::size_t NET_TYPE = 61;
static_assert(NET_TYPE + 2 == RECORD_SIZE);
}  // namespace subs_dat

inline constexpr uint8_t ANONY_NET_VALIDATION = 0x10;
inline constexpr uint8_t ANONY_ANSI_ONLY = 0x20;

// One SUBS.DAT record. Setters patch single fields, so host-owned bytes survive.
struct SubBoard {
    std::array<uint8_t, subs_dat::RECORD_SIZE> bytes{};

    std::string name() const {
        return le::get_text(bytes.data(), subs_dat::NAME, subs_dat::NAME_LEN);
    }
    std::string file_name() const {
        return le::get_text(bytes.data(), subs_dat::FILE_NAME, subs_dat::FILE_NAME_LEN);
    }
    uint8_t read_sl() const { return bytes[subs_dat::READ_SL]; }
    uint8_t post_sl() const { return bytes[subs_dat::POST_SL]; }
    uint8_t anony() const { return bytes[subs_dat::ANONY]; }
    uint8_t min_age() const { return bytes[subs_dat::MIN_AGE]; }
    uint16_t max_posts() const { return le::get16(bytes.data(), subs_dat::MAX_POSTS); }
    uint16_t required_access() const { return le::get16(bytes.data(), subs_dat::REQUIRED_ACCESS); }
    uint8_t storage_type() const { return bytes[subs_dat::STORAGE_TYPE]; }
    uint16_t net_type() const { return le::get16(bytes.data(), subs_dat::NET_TYPE); }

    void set_name(const std::string& v) {
        le::put_text(bytes.data(), subs_dat::NAME, subs_dat::NAME_LEN, v);
    }
    void set_file_name(const std::string& v) {
        le::put_text(bytes.data(), subs_dat::FILE_NAME, subs_dat::FILE_NAME_LEN, v);
    }
    void set_read_sl(uint8_t v) { bytes[subs_dat::READ_SL] = v; }
    void set_post_sl(uint8_t v) { bytes[subs_dat::POST_SL] = v; }
    void set_anony(uint8_t v) { bytes[subs_dat::ANONY] = v; }
    void set_min_age(uint8_t v) { bytes[subs_dat::MIN_AGE] = v; }
    void set_max_posts(uint16_t v) { le::put16(bytes.data(), subs_dat::MAX_POSTS, v); }
    void set_required_access(uint16_t v) { le::put16(bytes.data(), subs_dat::REQUIRED_ACCESS, v); }
    void set_storage_type(uint8_t v) { bytes[subs_dat::STORAGE_TYPE] = v; }
    void set_net_type(uint16_t v) { le::put16(bytes.data(), subs_dat::NET_TYPE, v); }
};

// One record of a post index: 100 bytes.
namespace post_header {
inline constexpr std::size_t RECORD_SIZE = 100;
inline constexpr std::size_t TITLE = 0, TITLE_LEN = 81;
inline constexpr std::size_t ANONY = 81;
inline constexpr std::size_t STATUS = 82;
inline constexpr std::size_t OWNER_SYS = 83;
inline constexpr std::size_t OWNER_USER = 85;
inline constexpr std::size_t QSCAN_NUMBER = 87;
inline constexpr std::size_t DATE = 91;
inline constexpr std::size_t MESSAGE = 95, MESSAGE_LEN = 5;  // the text's MessageRef
static_assert(MESSAGE + MESSAGE_LEN == RECORD_SIZE);
}  // namespace post_header

inline constexpr uint8_t POST_ANONYMOUS = 0x01;

struct PostHeader {
    std::array<uint8_t, post_header::RECORD_SIZE> bytes{};

    std::string title() const {
        return le::get_text(bytes.data(), post_header::TITLE, post_header::TITLE_LEN);
    }
    // The same, without a copy: valid while the record is.
    std::string_view title_view() const {
        return le::text_view(bytes.data(), post_header::TITLE, post_header::TITLE_LEN);
    }
    uint8_t anony() const { return bytes[post_header::ANONY]; }
    uint8_t status() const { return bytes[post_header::STATUS]; }
    uint16_t owner_sys() const { return le::get16(bytes.data(), post_header::OWNER_SYS); }
    uint16_t owner_user() const { return le::get16(bytes.data(), post_header::OWNER_USER); }
    uint32_t qscan_number() const { return le::get32(bytes.data(), post_header::QSCAN_NUMBER); }
    uint32_t date() const { return le::get32(bytes.data(), post_header::DATE); }
    // The 5 MessageRef bytes (storage type, then the 32-bit location), read and patched in place.
    uint8_t* message() { return bytes.data() + post_header::MESSAGE; }
    const uint8_t* message() const { return bytes.data() + post_header::MESSAGE; }

    void set_title(const std::string& v) {
        le::put_text(bytes.data(), post_header::TITLE, post_header::TITLE_LEN, v);
    }
    void set_anony(uint8_t v) { bytes[post_header::ANONY] = v; }
    void set_status(uint8_t v) { bytes[post_header::STATUS] = v; }
    void set_owner_sys(uint16_t v) { le::put16(bytes.data(), post_header::OWNER_SYS, v); }
    void set_owner_user(uint16_t v) { le::put16(bytes.data(), post_header::OWNER_USER, v); }
    void set_qscan_number(uint32_t v) { le::put32(bytes.data(), post_header::QSCAN_NUMBER, v); }
    void set_date(uint32_t v) { le::put32(bytes.data(), post_header::DATE, v); }
};

// The door handles at most this many records of a post index: record 0 and 254 posts.
inline constexpr int POST_INDEX_RECORDS = 255;
inline constexpr int POST_INDEX_MAX_POSTS = POST_INDEX_RECORDS - 1;
inline constexpr std::size_t POST_INDEX_BYTES = POST_INDEX_RECORDS * post_header::RECORD_SIZE;
static_assert(POST_INDEX_BYTES == 25500);

// A post index held in memory. records always has POST_INDEX_RECORDS entries (those not read are
// zero); records[0].owner_user() is the stored count, count the usable one (see read_post_index).
struct PostIndex {
    std::vector<PostHeader> records = std::vector<PostHeader>(POST_INDEX_RECORDS);
    int count = 0;         // posts 1..count are usable
    int records_read = 0;  // whole records found in the file, record 0 included
};

// STATUS.DAT: the door reads and writes only its first 151 bytes.
namespace status_dat {
inline constexpr std::size_t SIZE = 151;
inline constexpr std::size_t POST_COUNT = 77;
inline constexpr std::size_t QSCAN_SERIAL = 87;
}  // namespace status_dat

struct HostStatus {
    std::array<uint8_t, status_dat::SIZE> bytes{};

    uint16_t post_count() const { return le::get16(bytes.data(), status_dat::POST_COUNT); }
    uint32_t qscan_serial() const { return le::get32(bytes.data(), status_dat::QSCAN_SERIAL); }
    void set_post_count(uint16_t v) { le::put16(bytes.data(), status_dat::POST_COUNT, v); }
    void set_qscan_serial(uint32_t v) { le::put32(bytes.data(), status_dat::QSCAN_SERIAL, v); }
};

// File places, in the context's data directory.
std::string subs_dat_path(const HostContext& ctx);
std::string post_index_path(const HostContext& ctx,
                            const SubBoard& sub);  // data_dir + file_name + ".SUB"
std::string status_dat_path(const HostContext& ctx);

// Reads the first MAX_SUBS records of SUBS.DAT (whole records only). Returns the count; a file
// that cannot be opened counts as an empty list (0).
int read_subs(const HostContext& ctx, std::vector<SubBoard>& subs);
// The same, but -1 (and no subs) when SUBS.DAT cannot be opened or read, for a caller that must
// not take a missing list for an empty one. Opened read-only, so a file the door may only read
// still counts.
int read_subs_checked(const HostContext& ctx, std::vector<SubBoard>& subs);

// The access-letter test: passes when `required` is 0 or shares a bit with `held`.
bool letters_match(uint16_t required, uint16_t held);
// Whether the user may read the sub: level, age and access letters.
bool may_read_sub(const UserFields& user, const SubBoard& sub);
// True when the sub is only for ANSI callers and the caller (`ansi` 0 or less) has none. The
// packet builder and CONTROL.DAT leave such a sub out; the q-scan screens still list it.
bool ansi_only_excluded(const SubBoard& sub, int ansi);
// may_read_sub and the ANSI rule together: the subs that are scanned and listed in CONTROL.DAT.
bool may_scan_sub(const UserFields& user, int ansi, const SubBoard& sub);
// A sub with a net_type on a BBS that has a network node number.
bool is_network_sub(const SubBoard& sub, int node_number);

// Reads the sub's post index whole (at most POST_INDEX_RECORDS records). Returns the usable post
// count (stored count cut to 254 and to the whole records present), or -1 when there is no index.
int read_post_index(const HostContext& ctx, const SubBoard& sub, PostIndex& index);

// Whether the post is new for the user: its qscan_number above the pointer of sub index s in
// `user` (the pointers as loaded or last saved, not the pending ones).
bool is_new_post(const UserFields& user, const PostHeader& post, int sub_index);

// STATUS.DAT's first 151 bytes; a file too short to hold them is HOST_DAMAGED.
HostResult read_host_status(const HostContext& ctx, HostStatus& status);

// Each a change of its own, skipped in no-write mode (reporting success). write_post_index
// writes records 0..last_record back to the start of the index, which must exist unless
// `may_create` (a last_record outside the index is HOST_REFUSED); write_host_status patches
// STATUS.DAT's first 151 bytes in place.
HostResult write_post_index(const HostContext& ctx, const SubBoard& sub, const PostIndex& index,
                            int last_record, bool may_create);
HostResult write_host_status(const HostContext& ctx, const HostStatus& status);

// The same records within a change of the host's files: read through the transaction, so what is
// read is what the locks hold still.
// Opens and locks the sub's post index and reads it (as read_post_index); `handle` is the file.
HostResult read_post_index(HostTransaction& tx, const SubBoard& sub, PostIndex& index, int& handle);
// Opens and locks STATUS.DAT and reads its first 151 bytes; a short file is HOST_DAMAGED.
HostResult read_host_status(HostTransaction& tx, HostStatus& status, int& handle);
// Writes records first..last of the index in memory back in place, then record 0's count.
// `old_count` is the count on disk before: records past it are not yet named by any count.
HostResult write_post_records(HostTransaction& tx, int handle, const PostIndex& index, int first,
                              int last, int old_count);
// Writes the post count and the serial counter of STATUS.DAT in place, with the bytes between them
// as read under the lock.
HostResult write_status_counters(HostTransaction& tx, int handle, const HostStatus& status);
