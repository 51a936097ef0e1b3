// SPDX-License-Identifier: Apache-2.0
// The rollback journal's format and its recovery: trusted only as far as its header, nonce and
// sums go, and undone only where the stopped door's own bytes still stand.
#include "host/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/checksum.h"
#include "host/edition.h"
#include "host/host_io.h"
#include "host/locks.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"

namespace journal {
namespace {

constexpr uint32_t HEADER_MAGIC = 0x324A5643;  // "CVJ2"
constexpr uint32_t ENTRY_MAGIC = 0x32455643;   // "CVE2"
constexpr uint32_t VERSION = 2;

void put_le(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t get_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Reads the fields of one entry in order, never past the end.
struct Reader {
    const uint8_t* p;
    std::size_t n, at;
    bool ok = true;
    uint64_t num(int bytes) {
        if (!ok || at + static_cast<std::size_t>(bytes) > n) {
            ok = false;
            return 0;
        }
        const uint64_t v = get_le(p + at, bytes);
        at += static_cast<std::size_t>(bytes);
        return v;
    }
    std::string str(uint64_t len) {
        if (!ok || len > n - at) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p + at), static_cast<std::size_t>(len));
        at += static_cast<std::size_t>(len);
        return s;
    }
};

std::string absolute_dir(const std::string& dos_dir) {
    if (dos_dir.empty()) return {};
    std::string p = dos::resolve(dos_dir, true);
    if (p.empty()) return {};
    if (p[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) return {};
        p = std::string(cwd) + "/" + p;
    }
    if (char* real = realpath(p.c_str(), nullptr)) {
        p = real;
        std::free(real);
    }
    if (p.back() != '/') p += '/';
    return p;
}

bool all_zero(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == 0; });
}

std::string label(const Entry& e) {
    return e.name.empty() ? std::string("a file") : e.name;
}

void conflict(const Entry& e, int64_t at) {
    event_log::write("journal: " + label(e) + " at offset " + std::to_string(at) +
                     " was changed by another writer after the stopped change; left as it is");
}

HostResult failed(const Entry& e, const std::string& what, int err) {
    event_log::write("journal: cannot " + what + " " + label(e) + ": " + std::strerror(err));
    HostResult r = HostResult::from_errno(err, e.name);
    return r;
}

bool read_range(int fd, int64_t from, int64_t to, std::string& out) {
    out.assign(static_cast<std::size_t>(std::max<int64_t>(0, to - from)), '\0');
    const ssize_t got = host_io::pread_all(fd, out.data(), out.size(), from);
    if (got < 0) return false;
    out.resize(static_cast<std::size_t>(got));
    return true;
}

// Puts back what one in-place write changed, piece by piece: old bytes where the change's own
// bytes stand; nothing where the old bytes stand already (never made, or undone before); and
// nothing, with a log line, where another writer's bytes stand. A file the change grew is cut
// back only when everything past its old end is the change's own (or was lost with the write).
HostResult undo_bytes(int fd, const Entry& e) {
    const int64_t now = host_io::length(fd);
    if (now < 0) return failed(e, "read", errno);
    const int64_t end = e.offset + static_cast<int64_t>(e.write_len);
    bool grown_ours = true;
    std::vector<std::pair<int64_t, int64_t>> ours_grown;
    std::size_t k = 0;
    std::string cur;
    HostResult bad;
    for_each_piece(
        e.offset, static_cast<int64_t>(e.write_len), e.old_length, [&](int64_t from, int64_t to) {
            const uint64_t sum = k < e.sums.size() ? e.sums[k] : 0;
            ++k;
            if (!bad.ok()) return;
            if (!read_range(fd, from, std::min(to, std::max(now, from)), cur)) {
                bad = failed(e, "read", errno);
                return;
            }
            const bool ours = static_cast<int64_t>(cur.size()) == to - from &&
                              host_sum::of(cur.data(), cur.size()) == sum;
            if (from >= e.old_length) {
                if (ours)
                    ours_grown.emplace_back(from, to);
                else if (!cur.empty() && !all_zero(cur)) {
                    grown_ours = false;
                    conflict(e, from);
                }
                return;
            }
            if (e.unnamed) return;
            const std::string old = e.old_bytes.substr(static_cast<std::size_t>(from - e.offset),
                                                       static_cast<std::size_t>(to - from));
            if (ours) {
                if (!host_io::pwrite_all(fd, old.data(), old.size(), from))
                    bad = failed(e, "restore", errno);
            } else if (cur != old) {
                conflict(e, from);
            }
        });
    if (!bad.ok()) return bad;
    if (end <= e.old_length || now <= e.old_length) return {};
    if (!grown_ours) return {};
    if (now <= end) {
        if (!host_io::truncate(fd, e.old_length)) return failed(e, "cut back", errno);
        return {};
    }
    // Others wrote past the change's end: its own records become free space, theirs stay.
    for (const auto& [from, to] : ours_grown) {
        const std::string zeros(static_cast<std::size_t>(to - from), '\0');
        if (!host_io::pwrite_all(fd, zeros.data(), zeros.size(), from))
            return failed(e, "clear", errno);
    }
    return {};
}

HostResult undo_cut(int fd, const Entry& e) {
    const int64_t now = host_io::length(fd);
    if (now < 0) return failed(e, "read", errno);
    if (now == e.offset) {
        if (!host_io::pwrite_all(fd, e.old_bytes.data(), e.old_bytes.size(), e.offset))
            return failed(e, "restore", errno);
        return {};
    }
    std::string cur;
    if (!read_range(fd, e.offset, e.old_length, cur)) return failed(e, "read", errno);
    if (now != e.old_length || cur != e.old_bytes) conflict(e, e.offset);
    return {};
}

// A file the change made goes again while it holds nothing but the change's bytes (or what a
// power cut left of them).
HostResult undo_create(const Roots& roots, const Entry& e) {
    const std::string path = roots.path_of(e.root, e.name);
    const int fd = host_io::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? HostResult{} : failed(e, "open", errno);
    std::string cur;
    const bool read = read_range(fd, 0, static_cast<int64_t>(e.write_len) + 1, cur);
    const int err = errno;
    ::close(fd);
    if (!read) return failed(e, "read", err);
    bool ours = cur.size() <= e.write_len;
    std::size_t k = 0;
    for_each_piece(0, static_cast<int64_t>(e.write_len), 0, [&](int64_t from, int64_t to) {
        const uint64_t sum = k < e.sums.size() ? e.sums[k] : 0;
        ++k;
        if (!ours || from >= static_cast<int64_t>(cur.size())) return;
        const std::string piece =
            cur.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        ours = all_zero(piece) || (piece.size() == static_cast<std::size_t>(to - from) &&
                                   host_sum::of(piece.data(), piece.size()) == sum);
    });
    if (!ours) {
        conflict(e, 0);
        return {};
    }
    if (!host_io::unlink(path) && errno != ENOENT) return failed(e, "remove", errno);
    if (!host_io::sync_dir(host_io::dir_of(path))) return failed(e, "sync the directory of", errno);
    return {};
}

HostResult finish_remove(const Roots& roots, const Entry& e) {
    const std::string path = roots.path_of(e.root, e.name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? HostResult{} : failed(e, "find", errno);
    if (static_cast<uint64_t>(st.st_dev) != e.dev || static_cast<uint64_t>(st.st_ino) != e.ino)
        return {};  // another file of that name since: not the one the change removed
    if (!host_io::unlink(path) && errno != ENOENT) return failed(e, "remove", errno);
    if (!host_io::sync_dir(host_io::dir_of(path))) return failed(e, "sync the directory of", errno);
    return {};
}

// The outbound records of a committed change to one file: they went out from `offset` on, so
// they are written again from there unless they all stand there already; a file the network
// software has taken away (or emptied) since gets them at its end.
HostResult finish_appends(const Roots& roots, const std::vector<const Entry*>& group,
                          double wait_s) {
    const Entry& e = *group.front();
    std::string records;
    for (const Entry* x : group) records += x->data;
    const std::string path = roots.path_of(e.root, e.name);
    const int fd = host_io::open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return failed(e, "open", errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (!host_locks::take(fd, F_WRLCK, wait_s)) return failed(e, "lock", errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) return failed(e, "read", errno);
    const bool same =
        static_cast<uint64_t>(st.st_dev) == e.dev && static_cast<uint64_t>(st.st_ino) == e.ino;
    if (same && st.st_size >= e.offset) {
        std::string cur;
        if (!read_range(fd, e.offset, e.offset + static_cast<int64_t>(records.size()), cur))
            return failed(e, "read", errno);
        if (cur == records) return {};
        // What stands there is the change's own records, cut short or torn by the stop.
        if (!host_io::truncate(fd, e.offset)) return failed(e, "cut back", errno);
    }
    if (!host_io::append_all(fd, records.data(), records.size()) || !host_io::sync(fd))
        return failed(e, "append the records of a committed change to", errno);
    return {};
}

}  // namespace

Roots Roots::of(const HostContext& ctx, const std::string& journal_path) {
    Roots r;
    r.dir[DATA] = absolute_dir(ctx.data_dir);
    r.dir[MSGS] = absolute_dir(ctx.msgs_dir);
    r.dir[DOOR] = absolute_dir(host_io::dir_of(journal_path));
    r.dir[START] = absolute_dir(ctx.door_dir);
    return r;
}

bool Roots::place(const std::string& path, uint8_t& root, std::string& name) const {
    std::size_t best = 0;
    bool found = false;
    for (uint8_t i = 0; i < ROOTS; ++i) {
        const std::string& d = dir[i];
        if (d.empty() || d.size() <= best || path.size() <= d.size() ||
            path.compare(0, d.size(), d) != 0)
            continue;
        best = d.size();
        root = i;
        name = path.substr(d.size());
        found = true;
    }
    return found;
}

std::string Roots::path_of(uint8_t root, const std::string& name) const {
    if (root >= ROOTS || dir[root].empty() || name.empty() || name[0] == '/' ||
        name.find('\0') != std::string::npos)
        return {};
    // No part of the name may climb out of its directory.
    std::size_t at = 0;
    while (at <= name.size()) {
        const std::size_t slash = std::min(name.find('/', at), name.size());
        const std::string part = name.substr(at, slash - at);
        if (part.empty() || part == "." || part == "..") return {};
        at = slash + 1;
    }
    return dir[root] + name;
}

void for_each_piece(int64_t offset, int64_t n, int64_t split,
                    const std::function<void(int64_t, int64_t)>& each) {
    int64_t at = offset;
    const int64_t end = offset + n;
    while (at < end) {
        int64_t to = std::min(end, (at / PIECE + 1) * PIECE);
        if (at < split && split < to) to = split;
        each(at, to);
        at = to;
    }
}

std::vector<uint64_t> piece_sums(int64_t offset, const std::string& data, int64_t split) {
    std::vector<uint64_t> sums;
    for_each_piece(offset, static_cast<int64_t>(data.size()), split, [&](int64_t from, int64_t to) {
        sums.push_back(
            host_sum::of(data.data() + (from - offset), static_cast<std::size_t>(to - from)));
    });
    return sums;
}

std::string encode_header(uint64_t nonce) {
    std::string out;
    put_le(out, HEADER_MAGIC, 4);
    put_le(out, VERSION, 4);
    put_le(out, nonce, 8);
    put_le(out, 0, 8);
    put_le(out, host_sum::of(out.data(), out.size()), 8);
    return out;
}

std::string encode(const Entry& e, uint64_t nonce) {
    std::string out;
    put_le(out, ENTRY_MAGIC, 4);
    out.push_back(static_cast<char>(e.kind));
    out.push_back(static_cast<char>(e.root));
    out.push_back(static_cast<char>(e.unnamed ? 1 : 0));
    put_le(out, e.name.size(), 2);
    out += e.name;
    put_le(out, e.dev, 8);
    put_le(out, e.ino, 8);
    put_le(out, static_cast<uint64_t>(e.offset), 8);
    put_le(out, static_cast<uint64_t>(e.old_length), 8);
    put_le(out, e.write_len, 8);
    put_le(out, e.old_bytes.size(), 8);
    out += e.old_bytes;
    put_le(out, e.sums.size(), 4);
    for (uint64_t s : e.sums) put_le(out, s, 8);
    put_le(out, e.data.size(), 8);
    out += e.data;
    put_le(out, host_sum::of(out.data(), out.size(), nonce), 8);
    return out;
}

std::string encode_batch(const std::vector<Entry>& entries, uint8_t close, uint64_t nonce) {
    std::string body;
    for (const Entry& e : entries) body += encode(e, nonce);
    Entry end;
    end.kind = close;
    end.write_len = entries.size();
    body += encode(end, nonce);
    Entry open;
    open.kind = BATCH;
    open.offset = static_cast<int64_t>(body.size());
    open.write_len = entries.size();
    return encode(open, nonce) + body;
}

std::string encode_synced(int64_t batch_at, uint64_t nonce) {
    Entry e;
    e.kind = SYNCED;
    e.offset = batch_at;
    return encode(e, nonce);
}

namespace {

// One entry at `at`, checked against its sum; false when it does not add up.
bool decode_at(const uint8_t* b, std::size_t n, std::size_t at, uint64_t nonce, Entry& e,
               std::size_t& next) {
    Reader r{b, n, at};
    const bool magic = r.num(4) == ENTRY_MAGIC;
    e = Entry{};
    e.kind = static_cast<uint8_t>(r.num(1));
    e.root = static_cast<uint8_t>(r.num(1));
    e.unnamed = r.num(1) != 0;
    e.name = r.str(r.num(2));
    e.dev = r.num(8);
    e.ino = r.num(8);
    e.offset = static_cast<int64_t>(r.num(8));
    e.old_length = static_cast<int64_t>(r.num(8));
    e.write_len = r.num(8);
    e.old_bytes = r.str(r.num(8));
    const uint64_t sums = r.num(4);
    if (r.ok && sums <= (r.n - r.at) / 8)
        for (uint64_t i = 0; i < sums; ++i) e.sums.push_back(r.num(8));
    else
        r.ok = false;
    e.data = r.str(r.num(8));
    const std::size_t summed = r.at;
    const uint64_t sum = r.num(8);
    if (!magic || !r.ok || sum != host_sum::of(b + at, summed - at, nonce)) return false;
    next = r.at;
    return true;
}

// Whether anything past `from` was on the disk: a synced mark or the opening of a later batch.
// Neither can follow a batch that a cut tore, as both are written only after it was synced.
bool synced_after(const uint8_t* b, std::size_t n, std::size_t from, uint64_t nonce) {
    for (std::size_t p = from; p + 4 <= n; ++p) {
        if (get_le(b + p, 4) != ENTRY_MAGIC) continue;
        Entry e;
        std::size_t next = 0;
        if (decode_at(b, n, p, nonce, e, next) && (e.kind == SYNCED || e.kind == BATCH))
            return true;
    }
    return false;
}

}  // namespace

Parsed parse(const std::string& bytes) {
    Parsed out;
    if (bytes.empty()) return out;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    // A header never synced (the first batch cut short) covers no write: nothing was made.
    if (n < HEADER_SIZE || all_zero(bytes.substr(0, HEADER_SIZE))) {
        if (all_zero(bytes)) return out;
        out.state = Parsed::DAMAGED;
        out.why = "its header is cut short";
        return out;
    }
    if (get_le(b, 4) != HEADER_MAGIC || get_le(b + 4, 4) != VERSION ||
        get_le(b + 24, 8) != host_sum::of(b, 24)) {
        out.state = Parsed::DAMAGED;
        out.why = "its header is not one this door writes";
        return out;
    }
    const uint64_t nonce = get_le(b + 8, 8);
    std::size_t at = HEADER_SIZE;
    while (at < n) {
        Entry open;
        std::size_t body = 0;
        const bool opened = decode_at(b, n, at, nonce, open, body) && open.kind == BATCH;
        std::vector<Entry> batch;
        bool whole = false, commit = false;
        std::size_t end = n;
        if (opened) {
            end = body + static_cast<std::size_t>(std::min<int64_t>(
                             std::max<int64_t>(open.offset, 0), static_cast<int64_t>(n - body)));
            for (std::size_t p = body; p < end;) {
                Entry e;
                std::size_t next = 0;
                if (!decode_at(b, n, p, nonce, e, next) || next > end) break;
                p = next;
                if (e.kind == BATCH_END || e.kind == COMMIT) {
                    whole = p == end && e.write_len == batch.size() &&
                            open.write_len == batch.size() &&
                            body + static_cast<std::size_t>(open.offset) == end;
                    commit = e.kind == COMMIT;
                    break;
                }
                batch.push_back(std::move(e));
            }
        }
        if (!whole) {
            // The last batch, torn by a cut before it was synced, was never acted on; anything
            // else that does not add up is damage.
            if (synced_after(b, n, at + 1, nonce)) {
                out.state = Parsed::DAMAGED;
                out.why = "the batch at byte " + std::to_string(at) + " does not add up";
                out.entries.clear();
                return out;
            }
            break;
        }
        for (Entry& x : batch) out.entries.push_back(std::move(x));
        if (commit) out.committed = true;
        at = end;
        Entry mark;
        std::size_t next = 0;
        if (at < n && decode_at(b, n, at, nonce, mark, next) && mark.kind == SYNCED) at = next;
    }
    out.state = out.entries.empty() && !out.committed ? Parsed::EMPTY : Parsed::HOLDS;
    return out;
}

namespace {

using FileKey = std::pair<uint8_t, std::string>;

// The files an undo writes, by the entry's name: an open, locked descriptor each, or -1 for a
// file that is gone. Those opened here are closed when the undo is done.
struct UndoFiles {
    std::map<FileKey, int> opened;
    std::map<FileKey, int> fds;
    UndoFiles() = default;
    UndoFiles(const UndoFiles&) = delete;
    UndoFiles& operator=(const UndoFiles&) = delete;
    ~UndoFiles() {
        for (auto& [k, fd] : opened)
            if (fd >= 0) ::close(fd);
    }
};

// An entry this door can act on: of a kind it knows, naming a file inside the BBS's directories.
HostResult check_entry(const Entry& e, const Roots& roots, std::string& path) {
    if (e.kind != BYTES && e.kind != CUT && e.kind != CREATE && e.kind != APPEND &&
        e.kind != REMOVE) {
        event_log::write("journal: an entry of an unknown kind " + std::to_string(e.kind));
        return HostResult::failure(HOST_DAMAGED, "CORVIDEX.JNL");
    }
    path = roots.path_of(e.root, e.name);
    if (path.empty()) {
        event_log::write("journal: names " + e.name +
                         ", which lies outside the BBS's directories: not applied");
        return HostResult::failure(HOST_DAMAGED, "CORVIDEX.JNL");
    }
    return {};
}

// The file an in-place entry is undone in, opened and locked once, and still the file the
// stopped change wrote.
HostResult open_to_undo(const Entry& e, const std::string& path, double wait_s,
                        const std::function<int(const Entry&)>& files, UndoFiles& undo) {
    const auto key = std::make_pair(e.root, e.name);
    if (undo.fds.count(key)) return {};
    int fd = files ? files(e) : -1;
    if (fd < 0) {
        fd = host_io::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // Gone since (or never made, a power cut taking its name): nothing to undo.
            event_log::write("journal: " + e.name + " is gone; nothing of it to roll back");
            undo.fds[key] = -1;
            return {};
        }
        if (fd < 0) return failed(e, "open", errno);
        undo.opened[key] = fd;
        if (!host_locks::take(fd, F_WRLCK, wait_s)) return failed(e, "lock", errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return failed(e, "read", errno);
    if (static_cast<uint64_t>(st.st_dev) != e.dev || static_cast<uint64_t>(st.st_ino) != e.ino) {
        event_log::write("journal: " + e.name +
                         " is no longer the file the stopped change wrote (copied, restored "
                         "or replaced since): not rolled back");
        return HostResult::failure(HOST_DAMAGED, "CORVIDEX.JNL");
    }
    undo.fds[key] = fd;
    return {};
}

// Each file is opened (and locked) once, and every entry first checked: a journal that cannot be
// undone whole is not undone in part.
HostResult check_entries(const std::vector<Entry>& entries, bool committed, const Roots& roots,
                         double wait_s, const std::function<int(const Entry&)>& files,
                         UndoFiles& undo) {
    for (const Entry& e : entries) {
        std::string path;
        if (HostResult r = check_entry(e, roots, path); !r.ok()) return r;
        if (committed || (e.kind != BYTES && e.kind != CUT)) continue;
        if (HostResult r = open_to_undo(e, path, wait_s, files, undo); !r.ok()) return r;
    }
    return {};
}

// Each outbound file's records together, in the order they went out.
std::vector<std::vector<const Entry*>> outbound_groups(const std::vector<Entry>& entries) {
    std::vector<std::vector<const Entry*>> groups;
    for (const Entry& e : entries) {
        if (e.kind != APPEND) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) {
            return x.front()->root == e.root && x.front()->name == e.name;
        });
        if (g == groups.end())
            groups.push_back({&e});
        else
            g->push_back(&e);
    }
    return groups;
}

HostResult finish_forward(const std::vector<Entry>& entries, const Roots& roots, double wait_s) {
    for (const auto& g : outbound_groups(entries))
        if (HostResult r = finish_appends(roots, g, wait_s); !r.ok()) return r;
    for (const Entry& e : entries)
        if (e.kind == REMOVE)
            if (HostResult r = finish_remove(roots, e); !r.ok()) return r;
    return {};
}

// The last entry first, so that bytes written twice get back what stood before the first write.
HostResult undo_backward(const std::vector<Entry>& entries, const Roots& roots, UndoFiles& undo) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const Entry& e = *it;
        HostResult r;
        if (e.kind == CREATE) r = undo_create(roots, e);
        if (e.kind == BYTES || e.kind == CUT) {
            const int fd = undo.fds[std::make_pair(e.root, e.name)];
            if (fd < 0) continue;
            r = e.kind == BYTES ? undo_bytes(fd, e) : undo_cut(fd, e);
        }
        if (!r.ok()) return r;
    }
    return {};
}

// What was put back is on the disk before the journal that could put it back goes.
HostResult sync_undone(const UndoFiles& undo) {
    for (const auto& [key, fd] : undo.fds)
        if (fd >= 0 && !host_io::sync(fd)) {
            Entry e;
            e.name = key.second;
            return failed(e, "sync", errno);
        }
    return {};
}

}  // namespace

HostResult settle(const std::vector<Entry>& entries, bool committed, const Roots& roots,
                  double wait_s, const std::function<int(const Entry&)>& files) {
    UndoFiles undo;
    if (HostResult r = check_entries(entries, committed, roots, wait_s, files, undo); !r.ok())
        return r;
    if (committed) return finish_forward(entries, roots, wait_s);
    if (HostResult r = undo_backward(entries, roots, undo); !r.ok()) return r;
    return sync_undone(undo);
}

}  // namespace journal

std::string journal_path_for(const std::string& bbs_dir) {
    static std::string start, found;
    static bool beside_users = false;
    if (!found.empty() && start == bbs_dir) {
        // Once corvidex.usr is there, the journal goes beside it; until then one stat a change
        // tells (not a listing of the directory).
        struct stat st;
        if (beside_users || ::stat((bbs_dir + DOOR_USER_FILE).c_str(), &st) != 0) return found;
    }
    start = bbs_dir;
    const std::string users = dos::resolve(bbs_dir + DOOR_USER_FILE);
    if (!users.empty()) {
        if (char* real = realpath(users.c_str(), nullptr)) {
            std::string path(real);
            std::free(real);
            beside_users = true;
            found = path.substr(0, path.find_last_of('/') + 1) + "CORVIDEX.JNL";
            return found;
        }
    }
    beside_users = false;
    found = bbs_dir + "CORVIDEX.JNL";
    return found;
}
