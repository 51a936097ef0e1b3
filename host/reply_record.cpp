// SPDX-License-Identifier: Apache-2.0
// The per-caller record of imported replies: the fingerprint hash, the record file and its
// changes within a HostTransaction.
#include "host/reply_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/le_bytes.h"
#include "platform/dos_fs.h"

namespace {

namespace fl = fingerprint_layout;

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ull, FNV_PRIME = 0x100000001b3ull;
constexpr uint64_t MIX_SEED = 0x9e3779b97f4a7c15ull, MIX_MUL = 0xff51afd7ed558ccdull;
// Expired entries are cut out of the file only once there are many, so the file is seldom
// rewritten and stays small.
constexpr int64_t COMPACT_AT_EXPIRED = 4096;

uint64_t finalize(uint64_t h) {
    h ^= h >> 33;
    h *= MIX_MUL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

uint32_t checksum(const uint8_t* p, std::size_t n) {
    uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// The same sum over four records side by side: four chains of multiplies in flight instead of
// one, for a record of a million entries read at every import.
void checksums4(const uint8_t* r, uint32_t sums[4]) {
    uint32_t h[4] = {2166136261u, 2166136261u, 2166136261u, 2166136261u};
    for (std::size_t i = 0; i < fl::CHECK; ++i)
        for (std::size_t k = 0; k < 4; ++k) h[k] = (h[k] ^ r[k * fl::RECORD_SIZE + i]) * 16777619u;
    for (std::size_t k = 0; k < 4; ++k) sums[k] = h[k];
}

bool decode_summed(const uint8_t* r, uint32_t sum, int user_number, Fingerprint& f, uint8_t& kind,
                   std::time_t& when) {
    if (le::get32(r, fl::CHECK) != sum) return false;
    if (r[fl::FORMAT] != fl::FORMAT_1) return false;
    if (le::get16(r, fl::USER) != static_cast<uint16_t>(user_number)) return false;
    kind = r[fl::KIND];
    if (kind != fl::KIND_REPLY && kind != fl::KIND_PACKET) return false;
    when = static_cast<std::time_t>(le::get32(r, fl::RECORDED));
    f.low = le::get32(r, fl::HASH) | static_cast<uint64_t>(le::get32(r, fl::HASH + 4)) << 32;
    f.high = le::get32(r, fl::HASH + 8) | static_cast<uint64_t>(le::get32(r, fl::HASH + 12)) << 32;
    return true;
}

}  // namespace

void FingerprintSet::clear() {
    slots_.clear();
    size_ = 0;
    has_zero_ = false;
}

void FingerprintSet::reserve(std::size_t n) {
    std::size_t want = 16;
    while (want < 2 * n) want *= 2;
    if (want <= slots_.size()) return;
    std::vector<Fingerprint> old;
    old.swap(slots_);
    slots_.assign(want, Fingerprint{});
    const bool zero = has_zero_;
    size_ = 0;
    has_zero_ = false;
    for (const Fingerprint& f : old)
        if (f.low != 0 || f.high != 0) insert(f);
    if (zero) insert(Fingerprint{});
}

void FingerprintSet::insert(const Fingerprint& f) {
    if (f.low == 0 && f.high == 0) {
        size_ += has_zero_ ? 0 : 1;
        has_zero_ = true;
        return;
    }
    if (2 * (size_ + 1) > slots_.size()) reserve(size_ + 1);
    const std::size_t mask = slots_.size() - 1;
    // The fingerprint is a hash already: its low word spreads the slots.
    for (std::size_t i = static_cast<std::size_t>(f.low) & mask;; i = (i + 1) & mask) {
        Fingerprint& slot = slots_[i];
        if (slot == f) return;
        if (slot.low == 0 && slot.high == 0) {
            slot = f;
            ++size_;
            return;
        }
    }
}

void FingerprintSet::insert_all(const Fingerprint* fs, std::size_t n) {
    if (2 * (size_ + n) > slots_.size()) reserve(size_ + n);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < n; ++i)
        __builtin_prefetch(&slots_[static_cast<std::size_t>(fs[i].low) & mask], 1);
    for (std::size_t i = 0; i < n; ++i) insert(fs[i]);
}

bool FingerprintSet::contains(const Fingerprint& f) const {
    if (f.low == 0 && f.high == 0) return has_zero_;
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(f.low) & mask;; i = (i + 1) & mask) {
        const Fingerprint& slot = slots_[i];
        if (slot == f) return true;
        if (slot.low == 0 && slot.high == 0) return false;
    }
}

FingerprintHasher::FingerprintHasher(uint8_t kind) : a_(FNV_OFFSET), b_(MIX_SEED) {
    add(std::string_view(reinterpret_cast<const char*>(&kind), 1));
}

void FingerprintHasher::add(std::string_view bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    uint64_t a = a_, b = b_;
    for (std::size_t i = 0; i < n; ++i) a = (a ^ p[i]) * FNV_PRIME;
    // The second lane takes eight bytes a step, with a multiply and a rotation between them.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        b = ((b ^ (w * MIX_MUL)) << 27 | (b ^ (w * MIX_MUL)) >> 37) * MIX_SEED + 0x52dce729;
    }
    uint64_t tail = 0;
    for (std::size_t k = 0; i < n; ++i, ++k) tail |= static_cast<uint64_t>(p[i]) << (8 * k);
    b = (b ^ finalize(tail + n)) * MIX_SEED;
    a_ = a;
    b_ = b;
    length_ += n;
}

void FingerprintHasher::add_number(uint64_t v) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    add(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

Fingerprint FingerprintHasher::finish() const {
    return {finalize(a_ ^ length_), finalize(b_ + length_ * MIX_MUL)};
}

std::string fingerprint_path(const std::string& start_dir, int user_number) {
    char name[32];
    std::snprintf(name, sizeof name, "%s\\U%05d.FPR", FINGERPRINT_DIR, user_number & 0xFFFF);
    if (start_dir.empty()) return name;
    const char last = start_dir.back();
    return start_dir + (last == '\\' || last == '/' ? "" : "\\") + name;
}

void encode_fingerprint(uint8_t* r, const Fingerprint& f, uint8_t kind, int user_number,
                        std::time_t when) {
    std::memset(r, 0, fl::RECORD_SIZE);
    r[fl::KIND] = kind;
    r[fl::FORMAT] = fl::FORMAT_1;
    le::put16(r, fl::USER, static_cast<uint16_t>(user_number));
    le::put32(r, fl::RECORDED, static_cast<uint32_t>(when));
    le::put32(r, fl::HASH, static_cast<uint32_t>(f.low));
    le::put32(r, fl::HASH + 4, static_cast<uint32_t>(f.low >> 32));
    le::put32(r, fl::HASH + 8, static_cast<uint32_t>(f.high));
    le::put32(r, fl::HASH + 12, static_cast<uint32_t>(f.high >> 32));
    le::put32(r, fl::CHECK, checksum(r, fl::CHECK));
}

bool decode_fingerprint(const uint8_t* r, int user_number, Fingerprint& f, uint8_t& kind,
                        std::time_t& when) {
    return decode_summed(r, checksum(r, fl::CHECK), user_number, f, kind, when);
}

HostResult ReplyRecord::load(HostTransaction& tx, const std::string& path, int user_number,
                             int keep_days, std::time_t now) {
    known_.clear();
    packets_.clear();
    handle_ = -1;
    end_ = 0;
    user_number_ = user_number;
    // In no-write mode nothing is made: a caller with no record yet has an empty one.
    if (tx.no_write() && !dos::file_exists(path)) return {};
    HostResult r = tx.open(path, HostOpen::create, handle_);
    int64_t length = 0;
    if (r.ok()) r = tx.length(handle_, length);
    if (!r.ok()) {
        handle_ = -1;
        return r;
    }
    const int64_t whole = length / static_cast<int64_t>(fl::RECORD_SIZE);
    end_ = whole * static_cast<int64_t>(fl::RECORD_SIZE);
    if (keep_days <= 0) keep_days = FINGERPRINT_KEEP_DAYS;
    const std::time_t oldest = now - static_cast<std::time_t>(keep_days) * 24 * 60 * 60;
    known_.reserve(static_cast<std::size_t>(whole));
    int64_t expired = 0, first_live = -1;
    // Read a piece at a time into one buffer the size of a processor's cache, and checked while
    // the read has left it there: the whole file read first was checked from memory (a million
    // records are 32 MB), and its buffer was as large as the file.
    constexpr int64_t PIECE_RECORDS = 8192;
    std::vector<uint8_t> piece(static_cast<std::size_t>(std::min(whole, PIECE_RECORDS)) *
                               fl::RECORD_SIZE);
    // Checked and decoded a batch at a time, then put in the sets together (see insert_all).
    constexpr int64_t BATCH = 64;
    Fingerprint replies[BATCH], packets[BATCH];
    for (int64_t piece_at = 0; piece_at < whole; piece_at += PIECE_RECORDS) {
        const int64_t in_piece = std::min(PIECE_RECORDS, whole - piece_at);
        const std::size_t want = static_cast<std::size_t>(in_piece) * fl::RECORD_SIZE;
        std::size_t got = 0;
        r = tx.read(handle_, piece_at * static_cast<int64_t>(fl::RECORD_SIZE), piece.data(), want,
                    got);
        if (r.ok() && got != want) r = HostResult::failure(HOST_IO, path, EIO);
        if (!r.ok()) {
            handle_ = -1;
            end_ = 0;
            known_.clear();
            packets_.clear();
            return r;
        }
        for (int64_t start = 0; start < in_piece; start += BATCH) {
            const int64_t stop = std::min(in_piece, start + BATCH);
            std::size_t n_replies = 0, n_packets = 0;
            uint32_t sums[4] = {};
            for (int64_t i = start; i < stop; ++i) {
                const uint8_t* rec = piece.data() + i * static_cast<int64_t>(fl::RECORD_SIZE);
                const int64_t lane = (i - start) % 4;
                if (lane == 0 && i + 4 <= stop) checksums4(rec, sums);
                const uint32_t sum = i - lane + 4 <= stop ? sums[lane] : checksum(rec, fl::CHECK);
                Fingerprint f;
                uint8_t kind = 0;
                std::time_t when = 0;
                if (!decode_summed(rec, sum, user_number, f, kind, when))
                    continue;  // a torn or foreign record is no fingerprint
                if (when < oldest) {
                    ++expired;
                    continue;
                }
                if (first_live < 0) first_live = piece_at + i;
                if (kind == fl::KIND_PACKET)
                    packets[n_packets++] = f;
                else
                    replies[n_replies++] = f;
            }
            known_.insert_all(replies, n_replies);
            packets_.insert_all(packets, n_packets);
        }
    }
    if (!tx.no_write() && expired >= COMPACT_AT_EXPIRED && expired >= whole - expired)
        return compact(tx, path, first_live < 0 ? whole : first_live);
    return {};
}

// Moves the records from the first live one on to the start of the file and cuts it there, in
// the change: a kill part way is undone by the journal.
HostResult ReplyRecord::compact(HostTransaction& tx, const std::string& path, int64_t first_live) {
    const int64_t from = first_live * static_cast<int64_t>(fl::RECORD_SIZE);
    const auto keep = static_cast<std::size_t>(end_ - from);
    if (keep > 0) {
        std::vector<uint8_t> live(keep);
        std::size_t got = 0;
        HostResult r = tx.read(handle_, from, live.data(), keep, got);
        if (r.ok() && got != keep) r = HostResult::failure(HOST_IO, path, EIO);
        if (r.ok()) r = tx.write(handle_, 0, live.data(), keep);
        if (!r.ok()) return r;
    }
    HostResult r = tx.truncate(handle_, static_cast<int64_t>(keep));
    if (!r.ok()) return r;
    end_ = static_cast<int64_t>(keep);
    return {};
}

HostResult ReplyRecord::append(HostTransaction& tx, const Fingerprint& f, uint8_t kind,
                               std::time_t now) {
    if (!tx.no_write()) {
        if (handle_ < 0) return HostResult::failure(HOST_IO, FINGERPRINT_DIR, EBADF);
        uint8_t record[fl::RECORD_SIZE];
        encode_fingerprint(record, f, kind, user_number_, now);
        // Past the whole records nothing is named: a tail left by a cut-off write is no record,
        // and the new one goes where it starts. Undoing it cuts the file back.
        HostResult r = tx.write_unnamed(handle_, end_, record, sizeof record);
        if (!r.ok()) return r;
        end_ += static_cast<int64_t>(sizeof record);
    }
    (kind == fl::KIND_PACKET ? packets_ : known_).insert(f);
    return {};
}
