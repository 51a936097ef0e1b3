// The per-caller record of imported replies: the fingerprint, the record file, its lock.
#include "upload/reply_fingerprint.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/le_bytes.h"
#include "platform/clock.h"

namespace {

namespace fl = fingerprint_layout;

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ull, FNV_PRIME = 0x100000001b3ull;
constexpr uint64_t MIX_SEED = 0x9e3779b97f4a7c15ull, MIX_MUL = 0xff51afd7ed558ccdull;
// Expired entries are cut out of the file only once there are many, so the file is seldom
// rewritten and stays small.
constexpr int64_t COMPACT_AT_EXPIRED = 4096;
// A lock held by another node's import of the same caller lasts one append.
constexpr int LOCK_TRIES = 200;
constexpr double LOCK_RETRY_S = 0.025;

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

// The file's lock, taken for one change and let go on every way out.
class FileLock {
  public:
    // A record lock of the same kind the host-file changes take, so that a reply's record
    // appended within its change and a compaction here exclude each other across nodes.
    explicit FileLock(int fd) : fd_(fd) {
        for (int i = 0; i < LOCK_TRIES; ++i) {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) {
                held_ = true;
                return;
            }
            if (errno != EAGAIN && errno != EACCES && errno != EINTR) return;
            door_clock::pause_s(LOCK_RETRY_S);
        }
    }
    ~FileLock() {
        if (!held_) return;
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        ::fcntl(fd_, F_OFD_SETLK, &fl);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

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

Fingerprint reply_fingerprint(const QwkHeader& reply, std::string_view body) {
    FingerprintHasher h(fl::KIND_REPLY);
    h.add_number(reply.conference());
    h.add(reply.field(qwk::TO, qwk::TO_LEN));
    h.add(reply.field(qwk::SUBJECT, qwk::SUBJECT_LEN));
    h.add(reply.field(qwk::DATE, qwk::DATE_LEN));
    h.add(reply.field(qwk::TIME, qwk::TIME_LEN));
    h.add(reply.field(qwk::REFERENCE, qwk::REFERENCE_LEN));
    // The last block's fill is the reader's, not the caller's text.
    while (!body.empty() && (body.back() == ' ' || body.back() == '\0')) body.remove_suffix(1);
    h.add_number(body.size());
    h.add(body);
    return h.finish();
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
    if (le::get32(r, fl::CHECK) != checksum(r, fl::CHECK)) return false;
    if (r[fl::FORMAT] != fl::FORMAT_1) return false;
    if (le::get16(r, fl::USER) != static_cast<uint16_t>(user_number)) return false;
    kind = r[fl::KIND];
    if (kind != fl::KIND_REPLY && kind != fl::KIND_PACKET) return false;
    when = static_cast<std::time_t>(le::get32(r, fl::RECORDED));
    f.low = le::get32(r, fl::HASH) | static_cast<uint64_t>(le::get32(r, fl::HASH + 4)) << 32;
    f.high = le::get32(r, fl::HASH + 8) | static_cast<uint64_t>(le::get32(r, fl::HASH + 12)) << 32;
    return true;
}

int FingerprintRecord::load(const std::string& start_dir, int user_number, int keep_days,
                            std::time_t now, bool read_only) {
    close();
    known_.clear();
    packets_.clear();
    user_number_ = user_number;
    path_ = fingerprint_path(start_dir, user_number);
    if (read_only) {
        if (!dos::file_exists(path_)) return 0;
        if (!file_.open(path_, dos::OpenMode::read_only)) return -1;
    } else {
        std::string dir = path_.substr(0, path_.rfind('\\'));
        // A directory that cannot be made shows as the open below failing.
        if (!dos::dir_exists(dir)) (void)dos::make_dir(dir);
        // Another node may create it at the same moment: then it opens as an existing file.
        if (!file_.open(path_, dos::OpenMode::read_write) && !file_.open_new(path_) &&
            !file_.open(path_, dos::OpenMode::read_write))
            return -1;
    }

    const int64_t length = file_.length();
    if (length < 0) return -1;
    const int64_t whole = length / static_cast<int64_t>(fl::RECORD_SIZE);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(whole) * fl::RECORD_SIZE);
    if (!bytes.empty() && (!file_.seek(0) || file_.read(bytes.data(), bytes.size()) !=
                                                 static_cast<long>(bytes.size()))) {
        close();
        return -1;
    }
    if (keep_days <= 0) keep_days = FINGERPRINT_KEEP_DAYS;
    const std::time_t oldest = now - static_cast<std::time_t>(keep_days) * 24 * 60 * 60;
    known_.reserve(static_cast<std::size_t>(whole));
    int64_t expired = 0, first_live = -1;
    for (int64_t r = 0; r < whole; ++r) {
        Fingerprint f;
        uint8_t kind = 0;
        std::time_t when = 0;
        if (!decode_fingerprint(bytes.data() + static_cast<std::size_t>(r) * fl::RECORD_SIZE,
                                user_number, f, kind, when))
            continue;  // a torn or foreign record is no fingerprint
        if (when < oldest) {
            ++expired;
            continue;
        }
        if (first_live < 0) first_live = r;
        (kind == fl::KIND_PACKET ? packets_ : known_).insert(f);
    }
    if (!read_only && expired >= COMPACT_AT_EXPIRED && expired >= whole - expired)
        compact(first_live < 0 ? whole : first_live, whole);
    return 0;
}

// Moves the records from the first live one on to the start of the file and cuts it there.
// Records are moved whole and in order, so a crash part way leaves only whole records, some
// twice, never a broken one in the middle.
int FingerprintRecord::compact(int64_t first_live, int64_t whole) {
    FileLock lock(file_.fd());
    if (!lock.held()) return -1;
    const std::size_t keep = static_cast<std::size_t>(whole - first_live) * fl::RECORD_SIZE;
    std::vector<uint8_t> live(keep);
    if (keep > 0 && (!file_.seek(first_live * static_cast<int64_t>(fl::RECORD_SIZE)) ||
                     file_.read(live.data(), keep) != static_cast<long>(keep)))
        return -1;
    if (keep > 0 && (!file_.seek(0) || file_.write(live.data(), keep) != static_cast<long>(keep)))
        return -1;
    return file_.truncate(static_cast<int64_t>(keep)) ? 0 : -1;
}

HostResult FingerprintRecord::append(HostTransaction& tx, const Fingerprint& f, uint8_t kind,
                                     std::time_t now) {
    if (!file_.is_open()) return HostResult::failure(HOST_MISSING, path_);
    int h = -1;
    HostResult r = tx.open(path_, HostOpen::create, h);
    int64_t length = 0;
    if (r.ok()) r = tx.length(h, length);
    if (!r.ok()) return r;
    // A tail left by a cut-off write is no record: the new one goes where it starts.
    const int64_t start =
        length / static_cast<int64_t>(fl::RECORD_SIZE) * static_cast<int64_t>(fl::RECORD_SIZE);
    uint8_t record[fl::RECORD_SIZE];
    encode_fingerprint(record, f, kind, user_number_, now);
    return tx.write(h, start, record, sizeof record);
}

void FingerprintRecord::remember(const Fingerprint& f, uint8_t kind) {
    (kind == fl::KIND_PACKET ? packets_ : known_).insert(f);
}

int64_t FingerprintRecord::append(const Fingerprint& f, uint8_t kind, std::time_t now) {
    if (!file_.is_open()) return -1;
    FileLock lock(file_.fd());
    if (!lock.held()) return -1;
    int64_t length = file_.length();
    if (length < 0) return -1;
    // A tail left by a cut-off write is no record: the new one goes where it starts.
    const int64_t start =
        length / static_cast<int64_t>(fl::RECORD_SIZE) * static_cast<int64_t>(fl::RECORD_SIZE);
    if (start != length && !file_.truncate(start)) return -1;
    uint8_t record[fl::RECORD_SIZE];
    encode_fingerprint(record, f, kind, user_number_, now);
    if (!file_.seek(start) ||
        file_.write(record, sizeof record) != static_cast<long>(sizeof record)) {
        // Cut back what part of the record went in; the next append cuts a torn tail anyway.
        (void)file_.truncate(start);
        return -1;
    }
    (kind == fl::KIND_PACKET ? packets_ : known_).insert(f);
    return start;
}
