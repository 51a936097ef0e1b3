// SPDX-License-Identifier: Apache-2.0
// What each caller has imported: a fingerprint of every stored reply and of every whole reply
// packet, kept in the door's own per-caller file so that a packet sent again stores nothing twice.
// The file is read and written only within a change of the host's files, so a reply's record goes
// in with the reply, and two nodes importing for one caller see each other's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_files.h"

// The record file: fixed 32-byte records. Records are appended at a whole-record offset, and
// expired ones are cut out by moving the live ones to the front and cutting the file there, both
// journalled, so that a kill leaves the file as it was or as it was meant to be; a tail shorter
// than a record (left by an older door or another tool) is no record and is written over.
namespace fingerprint_layout {
inline constexpr std::size_t RECORD_SIZE = 32;
inline constexpr std::size_t KIND = 0;      // KIND_REPLY or KIND_PACKET
inline constexpr std::size_t FORMAT = 1;    // FORMAT_1
inline constexpr std::size_t USER = 2;      // uint16: the caller, a check against a stray file
inline constexpr std::size_t RECORDED = 4;  // uint32: seconds since 1970 when it was written
inline constexpr std::size_t HASH = 8;      // 16 bytes: low word, then high word
inline constexpr std::size_t HASH_LEN = 16;
inline constexpr std::size_t CHECK = 24;     // uint32: a checksum of bytes 0 to 23
inline constexpr std::size_t RESERVED = 28;  // 4 zero bytes
static_assert(HASH + HASH_LEN == CHECK && CHECK + 4 == RESERVED && RESERVED + 4 == RECORD_SIZE);
inline constexpr uint8_t KIND_REPLY = 'R';
inline constexpr uint8_t KIND_PACKET = 'P';
inline constexpr uint8_t FORMAT_1 = 1;
}  // namespace fingerprint_layout

// The directory of the record files, under the start directory, and a caller's file in it.
inline constexpr const char* FINGERPRINT_DIR = "CORVFP";
inline constexpr int FINGERPRINT_KEEP_DAYS = 90;

struct Fingerprint {
    uint64_t low = 0, high = 0;
    bool operator==(const Fingerprint&) const = default;
};

// A set of fingerprints in one flat table (open addressing): 100,000 entries load without an
// allocation each, and a lookup is one or two probes.
class FingerprintSet {
  public:
    void clear();
    void reserve(std::size_t n);
    void insert(const Fingerprint& f);
    // The same as inserting each in turn; the slots of a batch are fetched from memory together,
    // not one cache miss after another (a table of 100,000 entries is far larger than a cache).
    void insert_all(const Fingerprint* fs, std::size_t n);
    bool contains(const Fingerprint& f) const;
    std::size_t size() const { return size_; }

  private:
    std::vector<Fingerprint> slots_;  // {0, 0} marks an empty slot
    std::size_t size_ = 0;
    bool has_zero_ = false;  // the one fingerprint that looks like an empty slot
};

// 128 bits over a stream of bytes: two independent 64-bit lanes, so one accidental collision
// of either lane is not enough to drop a reply.
class FingerprintHasher {
  public:
    explicit FingerprintHasher(uint8_t kind);
    void add(std::string_view bytes);
    void add_number(uint64_t v);
    Fingerprint finish() const;

  private:
    uint64_t a_, b_, length_ = 0;
};

// The record file of one caller: `start_dir` + "CORVFP\U00012.FPR" for user 12.
std::string fingerprint_path(const std::string& start_dir, int user_number);

// The caller's record as one change sees it: loaded within the change (under the file's lock, so
// no other node adds to it meanwhile), then looked up and added to within the same change. A set
// of hashes: a lookup costs the same with 100,000 entries as with ten. After the change is rolled
// back, the object no longer matches the file: load it again in the next change.
class ReplyRecord {
  public:
    // Opens (creating when missing) and reads the caller's file at `path`; entries older than
    // `keep_days` are passed over and, when they are most of the file, cut out of it within the
    // change. In no-write mode a missing file is an empty record and nothing is changed.
    HostResult load(HostTransaction& tx, const std::string& path, int user_number, int keep_days,
                    std::time_t now);
    bool contains(const Fingerprint& f) const { return known_.contains(f); }
    bool contains_packet(const Fingerprint& f) const { return packets_.contains(f); }
    std::size_t size() const { return known_.size() + packets_.size(); }
    // Adds one whole record at the end of the file within the change, and to the sets at once,
    // so the same reply twice in one packet is found. Nothing is written in no-write mode.
    HostResult append(HostTransaction& tx, const Fingerprint& f, uint8_t kind, std::time_t now);

  private:
    HostResult compact(HostTransaction& tx, const std::string& path, int64_t first_live);

    int handle_ = -1;
    int user_number_ = 0;
    int64_t end_ = 0;  // where the next record goes: the end of the whole records
    FingerprintSet known_;
    FingerprintSet packets_;
};

// The record's bytes, for the record file and the tests.
void encode_fingerprint(uint8_t* record, const Fingerprint& f, uint8_t kind, int user_number,
                        std::time_t when);
// False for a record that is damaged (its checksum), of another format or of another caller.
bool decode_fingerprint(const uint8_t* record, int user_number, Fingerprint& f, uint8_t& kind,
                        std::time_t& when);
