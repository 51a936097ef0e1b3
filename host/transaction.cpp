// SPDX-License-Identifier: Apache-2.0
// A change of the host's files: locks, writes held until commit, the journal's sync order, and
// the roll-back of a change that is not committed.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "host/host_files.h"
#include "host/host_io.h"
#include "host/journal.h"
#include "host/locks.h"
#include "host/outbound.h"
#include "host/power_cut.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"

namespace {

// A second transaction inside the first would share its journal lock and empty its journal.
int open_transactions = 0;
void (*after_write_hook)() = nullptr;

std::string base_name(std::string_view path) {
    const std::size_t at = path.find_last_of("/\\");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// The Linux path, absolute, so that a file is named the same whatever directory is current.
std::string absolute_path(std::string_view dos_path) {
    std::string p = dos::resolve(dos_path, true);
    if (p.empty() || p[0] == '/') return p;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return {};
    return std::string(cwd) + "/" + p;
}

// The journal is named the same on every node and in every directory the door stands in: a
// relative name would put a second journal beside the first, and neither would roll back the
// other's change.
bool absolute_journal(std::string_view path) {
    if (!path.empty() && path[0] == '/') return true;
    return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Absolute names, as every change names them again and again, are resolved once; a file that has
// gone (or was made in another letter case) is looked up afresh.
std::map<std::string, std::string, std::less<>>& resolved_names() {
    static std::map<std::string, std::string, std::less<>> names;
    return names;
}

std::string cached_path(std::string_view dos_path) {
    // A name from the root or a drive names the same file whatever is current.
    const bool absolute = (!dos_path.empty() && (dos_path[0] == '/' || dos_path[0] == '\\')) ||
                          (dos_path.size() >= 2 && dos_path[1] == ':');
    if (absolute) {
        auto it = resolved_names().find(dos_path);
        if (it != resolved_names().end()) return it->second;
    }
    std::string p = absolute_path(dos_path);
    if (absolute && !p.empty()) resolved_names().emplace(std::string(dos_path), p);
    return p;
}

void forget_path(std::string_view dos_path) {
    auto it = resolved_names().find(dos_path);
    if (it != resolved_names().end()) resolved_names().erase(it);
}

int code_of(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return HOST_NO_SPACE;
        case EACCES:
        case EPERM:
        case EROFS:
            return HOST_NO_ACCESS;
        case ENOENT:
            return HOST_MISSING;
        case EAGAIN:
            return HOST_BUSY;
        default:
            return HOST_IO;
    }
}

// One open journal per path for the whole process: a lock belongs to the open file, and the
// journal is opened on every change. Made 0600 and never through a link: it holds the old bytes
// of every file a change touches.
int journal_fd(const std::string& path, bool& made) {
    static std::mutex m;
    static std::map<std::string, std::pair<int, pid_t>> open_journals;
    std::lock_guard<std::mutex> guard(m);
    made = false;
    auto it = open_journals.find(path);
    if (it != open_journals.end()) {
        // A journal removed meanwhile (or its directory) is no journal any other node sees; one
        // opened before a fork is the parent's, and its lock would be shared with it.
        struct stat st;
        if (it->second.second == getpid() && fstat(it->second.first, &st) == 0 && st.st_nlink > 0)
            return it->second.first;
        ::close(it->second.first);
        open_journals.erase(it);
    }
    int fd = host_io::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = host_io::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = host_io::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd >= 0) open_journals[path] = {fd, getpid()};
    return fd;
}

// The journal's lock is its first byte: exclusive for a change, shared for a reader's view. Its
// second byte is a turnstile every node passes to get the first: one who waits holds it, so a
// node that makes change after change cannot keep a reader (or another node) out for good.
constexpr int64_t JOURNAL_BYTE = 0, TURNSTILE_BYTE = 1;

bool lock_journal(int fd, short type, double wait_s) {
    // Of the same type as the lock sought: readers pass together, a writer waits for them.
    if (!host_locks::take_range(fd, type, TURNSTILE_BYTE, 1, wait_s)) return false;
    const bool had = host_locks::take_range(fd, type, JOURNAL_BYTE, 1, wait_s);
    const int err = errno;
    host_locks::release_range(fd, TURNSTILE_BYTE, 1);
    errno = err;
    return had;
}

uint64_t new_nonce() {
    uint64_t n = 0;
    if (getrandom(&n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) {
        std::random_device rd;
        n = static_cast<uint64_t>(rd()) << 32 | rd();
    }
    return n;
}

const journal::Roots& roots_of(const HostContext& ctx, const std::string& journal_path) {
    static std::map<std::string, journal::Roots> cache;
    const std::string key =
        ctx.data_dir + '\n' + ctx.msgs_dir + '\n' + ctx.door_dir + '\n' + journal_path;
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, journal::Roots::of(ctx, journal_path)).first;
    return it->second;
}

bool reset_journal(int jfd) {
    return host_io::truncate(jfd, 0) && host_io::sync(jfd);
}

// Settles what a journal holds (the caller holds its lock exclusively) and empties it; a journal
// that cannot be settled whole stays as it is.
HostResult settle_journal(int jfd, const std::string& path, const journal::Roots& roots,
                          double wait_s) {
    const int64_t size = host_io::length(jfd);
    if (size <= 0) return size < 0 ? HostResult::from_errno(errno, path) : HostResult{};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (host_io::pread_all(jfd, bytes.data(), bytes.size(), 0) != size)
        return HostResult::from_errno(errno ? errno : EIO, path);
    const journal::Parsed parsed = journal::parse(bytes);
    if (parsed.state == journal::Parsed::DAMAGED) {
        event_log::write("journal: CORVIDEX.JNL is damaged (" + parsed.why +
                         "): left as it is, and no change is made until the sysop has checked "
                         "the files and moved it aside");
        return HostResult::failure(HOST_UNFINISHED, path);
    }
    if (parsed.state == journal::Parsed::HOLDS) {
        const HostResult r =
            journal::settle(parsed.entries, parsed.committed, roots, wait_s, nullptr);
        if (!r.ok()) {
            event_log::write("journal: the change a stopped door left cannot be " +
                             std::string(parsed.committed ? "finished" : "rolled back") +
                             " whole now (" + describe(r) +
                             "): CORVIDEX.JNL stays, and no change is made until it can");
            return HostResult::failure(HOST_UNFINISHED, path, r.sys_errno);
        }
    }
    if (!reset_journal(jfd)) return HostResult::from_errno(errno, path);
    if (parsed.state == journal::Parsed::HOLDS)
        event_log::write(
            std::string("journal: ") +
            (parsed.committed ? "finished a committed change" : "rolled back a change") +
            " left unfinished by a stopped door (" + std::to_string(parsed.entries.size()) +
            " entries)");
    return {};
}

}  // namespace

HostResult HostResult::failure(int code, std::string_view path, int sys_errno) {
    HostResult r;
    r.code = code;
    r.sys_errno = sys_errno;
    r.file = base_name(path);
    return r;
}

HostResult HostResult::from_errno(int sys_errno, std::string_view path) {
    return failure(code_of(sys_errno), path, sys_errno);
}

std::string describe(const HostResult& r) {
    const std::string name = r.file.empty() ? std::string("a host file") : r.file;
    switch (r.code) {
        case HOST_OK:
            return name + ": done";
        case HOST_BUSY:
            return name + " busy on another node";
        case HOST_NO_SPACE:
            return name + ": disk full";
        case HOST_MISSING:
            return name + ": file not found";
        case HOST_DAMAGED:
            return name + ": damaged, left for the sysop";
        case HOST_REFUSED:
            return name + ": no room";
        case HOST_UNFINISHED:
            return name + ": an unfinished change waits for the sysop";
        case HOST_NO_ACCESS:
            return name + ": " + (r.sys_errno ? std::strerror(r.sys_errno) : "permission denied");
        default:
            return name + ": " + (r.sys_errno ? std::strerror(r.sys_errno) : "input/output error");
    }
}

namespace host_files {
void set_lock_wait_override(double seconds) {
    host_locks::set_wait_override(seconds);
}
void set_after_write_hook(void (*hook)()) {
    after_write_hook = hook;
}
}  // namespace host_files

namespace {
// A journal entry of `kind` naming a file as recovery finds it again: its root, its name there,
// and its device and inode.
template <typename File>
journal::Entry entry_naming(uint8_t kind, const File& f) {
    journal::Entry e;
    e.kind = kind;
    e.root = f.root;
    e.name = f.name;
    e.dev = f.dev;
    e.ino = f.ino;
    return e;
}
}  // namespace

struct HostTransaction::Impl {
    struct Extent {
        std::string data;
        bool named = true;  // its old bytes matter (false: free space)
    };
    struct Handle {
        std::string path;  // absolute Linux path
        int fd = -1;       // for writing (and reading, unless append)
        int read_fd = -1;  // outbound files: for the tail check, when the door may read them
        bool append = false;
        bool made = false;  // created by this change: its directory is synced
        bool dirty = false;
        int64_t length = -1;       // as this change leaves it (its waiting writes included)
        int64_t disk_length = -1;  // on the disk now; no other door changes it under the lock
        uint8_t root = 0;
        std::string name;  // relative to its root; empty: outside the BBS's directories
        uint64_t dev = 0, ino = 0;
        std::map<int64_t, Extent> pending;
        std::vector<std::string> records;
        // The last small read from the disk: under the lock no other writer changes those bytes,
        // so a change that reads the same record again (a packet of many replies) takes them from
        // here until its own writes are made in place. Past `cached`, up to `cache_end`, is past
        // the file's end.
        std::string cached;
        int64_t cache_at = -1, cache_end = -1;
        void forget_cache() {
            cached.clear();
            cache_at = cache_end = -1;
        }
    };
    struct Removal {
        std::string path;
        uint8_t root = 0;
        std::string name;
        uint64_t dev = 0, ino = 0;
    };
    // What a failed append takes back: where the commit mark began, and each outbound file's
    // end before its records.
    struct CommitMark {
        int64_t journal_at = 0;
        std::size_t logged = 0;
        std::vector<std::pair<Handle*, int64_t>> started;
    };
    bool begun = false;
    int journal = -1;
    bool journal_made = false;
    std::string journal_path;
    int64_t journal_length = 0;
    uint64_t nonce = 0;
    double wait_s = 30;
    journal::Roots roots;
    std::vector<Handle> handles;
    std::vector<journal::Entry> logged;  // in the journal, synced
    std::vector<Removal> removals;

    void place(Handle& h) {
        struct stat st;
        if (fstat(h.fd, &st) == 0) {
            h.dev = static_cast<uint64_t>(st.st_dev);
            h.ino = static_cast<uint64_t>(st.st_ino);
        }
        if (!roots.place(h.path, h.root, h.name)) h.name.clear();
    }

    HostResult check_placed(const Handle& h) const {
        if (!h.name.empty()) return {};
        event_log::write("a change of " + h.path + ", outside the BBS's directories, refused");
        return HostResult::failure(HOST_NO_ACCESS, h.path, EPERM);
    }

    // Writes a batch of entries (after the header, for the first), syncs it, and marks it so.
    HostResult log(std::vector<journal::Entry> batch, uint8_t close) {
        std::string bytes;
        if (journal_length == 0) {
            nonce = new_nonce();
            bytes = journal::encode_header(nonce);
        }
        const int64_t batch_at = journal_length + static_cast<int64_t>(bytes.size());
        bytes += journal::encode_batch(batch, close, nonce);
        if (dos::injected_write_fault()) return HostResult::from_errno(ENOSPC, journal_path);
        if (!host_io::pwrite_all(journal, bytes.data(), bytes.size(), journal_length) ||
            !host_io::sync(journal))
            return HostResult::from_errno(errno, journal_path);
        if (journal_made) {
            if (!host_io::sync_dir(host_io::dir_of(journal_path)))
                return HostResult::from_errno(errno, journal_path);
            journal_made = false;
        }
        journal_length += static_cast<int64_t>(bytes.size());
        // Not synced: it only tells a batch that was on the disk from one a cut tore.
        const std::string mark = journal::encode_synced(batch_at, nonce);
        if (host_io::pwrite_all(journal, mark.data(), mark.size(), journal_length))
            journal_length += static_cast<int64_t>(mark.size());
        for (journal::Entry& e : batch) logged.push_back(std::move(e));
        return {};
    }

    // Journals every waiting write, syncs the journal, then makes them in place.
    HostResult flush() {
        if (HostResult r = write_journal_batch(); !r.ok()) return r;
        return write_in_place();
    }

    // One batch with an entry for every waiting write (and the old bytes it will overwrite),
    // synced before any of them is made.
    static constexpr int64_t SPAN_GAP = 4096;
    HostResult write_journal_batch() {
        std::vector<journal::Entry> batch;
        for (Handle& h : handles) {
            // The old bytes of writes close together are read in one go: a commit that frees
            // records all over a large file reads each stretch once, not each record.
            std::string span;
            int64_t span_at = 0;
            for (auto it = h.pending.begin(); it != h.pending.end(); ++it) {
                const int64_t offset = it->first;
                const Extent& x = it->second;
                const int64_t end = offset + static_cast<int64_t>(x.data.size());
                if (x.named && offset < h.disk_length &&
                    !(offset >= span_at && end <= span_at + static_cast<int64_t>(span.size()))) {
                    int64_t to = end;
                    for (auto next = std::next(it); next != h.pending.end(); ++next) {
                        if (next->first - to > SPAN_GAP) break;
                        if (next->second.named)
                            to = std::max(
                                to, next->first + static_cast<int64_t>(next->second.data.size()));
                    }
                    to = std::min(to, h.disk_length);
                    span.assign(static_cast<std::size_t>(to - offset), '\0');
                    span_at = offset;
                    if (host_io::pread_all(h.fd, span.data(), span.size(), offset) !=
                        static_cast<ssize_t>(span.size()))
                        return HostResult::from_errno(errno ? errno : EIO, h.path);
                }
                journal::Entry e = entry_naming(journal::BYTES, h);
                e.offset = offset;
                e.old_length = h.disk_length;
                e.write_len = x.data.size();
                e.unnamed = !x.named;
                if (x.named && offset < h.disk_length)
                    e.old_bytes = span.substr(
                        static_cast<std::size_t>(offset - span_at),
                        static_cast<std::size_t>(std::min(end, h.disk_length) - offset));
                e.sums = journal::piece_sums(offset, x.data, h.disk_length);
                batch.push_back(std::move(e));
            }
        }
        if (batch.empty()) return {};
        return log(std::move(batch), journal::BATCH_END);
    }

    HostResult write_in_place() {
        for (Handle& h : handles) {
            for (const auto& [offset, x] : h.pending) {
                if (dos::injected_write_fault()) return HostResult::from_errno(ENOSPC, h.path);
                if (!host_io::pwrite_all(h.fd, x.data.data(), x.data.size(), offset))
                    return HostResult::from_errno(errno, h.path);
                h.dirty = true;
                h.disk_length =
                    std::max(h.disk_length, offset + static_cast<int64_t>(x.data.size()));
                if (after_write_hook) after_write_hook();
            }
            if (!h.pending.empty()) h.forget_cache();
            h.pending.clear();
        }
        return {};
    }

    // An outbound file that ends in a record still being written takes nothing: found before
    // anything of the change is made.
    HostResult check_outbound_tails() {
        for (Handle& h : handles)
            if (!h.records.empty()) {
                HostResult r =
                    outbound::check_tail(h.fd, h.read_fd, h.path, roots.dir[journal::DOOR]);
                if (!r.ok()) return r;
            }
        return {};
    }

    HostResult sync_changed_files() {
        // Every changed file's writeback is started before the first is waited for, so the disk
        // takes them together instead of one sync after another. Only a start: each file is still
        // synced below, and a failed start (a file system without it) changes nothing.
        for (Handle& h : handles)
            if (h.dirty) (void)::sync_file_range(h.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        for (Handle& h : handles) {
            if (h.dirty && !host_io::sync(h.fd)) return HostResult::from_errno(errno, h.path);
            if (h.made && !h.append && !host_io::sync_dir(host_io::dir_of(h.path)))
                return HostResult::from_errno(errno, h.path);
        }
        return {};
    }

    bool outbound_left() const {
        return std::any_of(handles.begin(), handles.end(),
                           [](const Handle& h) { return !h.records.empty(); });
    }

    // Writes the commit mark, with the outbound records and removals still to do.
    HostResult mark_committed(CommitMark& mark) {
        std::vector<journal::Entry> batch;
        for (const Handle& h : handles) {
            int64_t at = host_io::length(h.fd);
            for (const std::string& rec : h.records) {
                journal::Entry e = entry_naming(journal::APPEND, h);
                e.offset = at;
                e.write_len = rec.size();
                e.data = rec;
                at += static_cast<int64_t>(rec.size());
                batch.push_back(std::move(e));
            }
        }
        for (const Removal& x : removals) {
            journal::Entry e = entry_naming(journal::REMOVE, x);
            batch.push_back(std::move(e));
        }
        mark.journal_at = journal_length;
        mark.logged = logged.size();
        return log(std::move(batch), journal::COMMIT);
    }

    // Each outbound file's records, then its sync (and its directory's, for a file it made).
    HostResult append_records(CommitMark& mark) {
        HostResult r;
        for (Handle& h : handles) {
            if (h.records.empty()) continue;
            const int64_t end = host_io::length(h.fd);
            for (const std::string& rec : h.records) {
                r = outbound::append(h.fd, h.read_fd, h.path, rec, roots.dir[journal::DOOR]);
                if (!r.ok()) break;
                if (after_write_hook) after_write_hook();
            }
            mark.started.emplace_back(&h, end);
            if (r.ok() && !host_io::sync(h.fd)) r = HostResult::from_errno(errno, h.path);
            if (r.ok() && h.made && !host_io::sync_dir(host_io::dir_of(h.path)))
                r = HostResult::from_errno(errno, h.path);
            if (!r.ok()) break;
        }
        return r;
    }

    // Still alive, with every lock held: the records this change put out are cut back and its
    // commit mark taken back, so the whole change is undone and told as failed. False when that
    // is not done whole: the change stays committed.
    bool take_back_commit(const CommitMark& mark) {
        bool undone = true;
        for (const auto& [h, end] : mark.started)
            undone = undone && host_io::truncate(h->fd, end) && host_io::sync(h->fd);
        undone = undone && host_io::truncate(journal, mark.journal_at) && host_io::sync(journal);
        if (!undone) return false;
        journal_length = mark.journal_at;
        logged.resize(mark.logged);
        return true;
    }

    HostResult remove_files() {
        for (const Removal& x : removals) {
            if (!host_io::unlink(x.path) && errno != ENOENT)
                return HostResult::from_errno(errno, x.path);
            if (!host_io::sync_dir(host_io::dir_of(x.path)))
                return HostResult::from_errno(errno, x.path);
        }
        return {};
    }

    // Made, and marked so: the next begin() on any node finishes it.
    HostResult unfinished(const HostResult& r) {
        event_log::write("journal: a committed change is not finished (" + describe(r) +
                         "); CORVIDEX.JNL keeps the rest for the next change to finish");
        close_all();
        return HostResult::failure(HOST_UNFINISHED, journal_path, r.sys_errno);
    }

    HostResult empty_journal() {
        if (journal_length > 0 && !reset_journal(journal))
            return HostResult::from_errno(errno, journal_path);
        return {};
    }

    HostResult find_or_name(std::string_view dos_path, int& handle, std::string& path) {
        handle = -1;
        path = cached_path(dos_path);
        if (path.empty()) return HostResult::failure(HOST_MISSING, dos_path, ENOENT);
        handle = find(path);
        return {};
    }

    Handle* at(int handle) {
        if (handle < 0 || static_cast<std::size_t>(handle) >= handles.size()) return nullptr;
        return &handles[static_cast<std::size_t>(handle)];
    }

    void close_all() {
        for (Handle& h : handles) {
            if (h.fd >= 0) ::close(h.fd);
            if (h.read_fd >= 0) ::close(h.read_fd);
        }
        handles.clear();
        logged.clear();
        removals.clear();
        journal_length = 0;
        if (journal >= 0) host_locks::release_range(journal, JOURNAL_BYTE, 1);
        journal = -1;
        if (begun) --open_transactions;
        begun = false;
    }

    int find(const std::string& path) const {
        for (std::size_t i = 0; i < handles.size(); ++i)
            if (handles[i].path == path) return static_cast<int>(i);
        return -1;
    }
};

HostTransaction::HostTransaction(const HostContext& ctx)
    : ctx_(ctx), impl_(std::make_unique<Impl>()) {}

HostTransaction::~HostTransaction() {
    if (impl_->begun) rollback();
    impl_->close_all();
}

HostResult HostTransaction::begin() {
    if (impl_->begun) return {};
    power_cut::install_from_environment();
    if (open_transactions > 0) return HostResult::failure(HOST_BUSY, ctx_.journal_path);
    impl_->begun = true;
    ++open_transactions;
    impl_->wait_s = ctx_.lock_wait_s;
    if (ctx_.no_write) return {};
    if (!absolute_journal(ctx_.journal_path)) {
        impl_->close_all();
        return HostResult::failure(HOST_REFUSED, ctx_.journal_path);
    }
    impl_->journal_path = cached_path(ctx_.journal_path);
    if (impl_->journal_path.empty() || impl_->journal_path[0] != '/') {
        impl_->close_all();
        return HostResult::failure(HOST_MISSING, ctx_.journal_path);
    }
    impl_->journal = journal_fd(impl_->journal_path, impl_->journal_made);
    if (impl_->journal < 0) {
        const int err = errno;
        impl_->close_all();
        return HostResult::from_errno(err, ctx_.journal_path);
    }
    if (!lock_journal(impl_->journal, F_WRLCK, ctx_.lock_wait_s)) {
        const int err = errno;
        impl_->journal = -1;
        impl_->close_all();
        return HostResult::from_errno(err, ctx_.journal_path);
    }
    impl_->roots = roots_of(ctx_, impl_->journal_path);
    // Whoever held the lock has finished or stopped: a journal with entries is a stopped change.
    HostResult r =
        settle_journal(impl_->journal, impl_->journal_path, impl_->roots, ctx_.lock_wait_s);
    if (!r.ok()) {
        impl_->close_all();
        return r;
    }
    impl_->journal_length = 0;
    return {};
}

HostResult HostTransaction::open(std::string_view dos_path, HostOpen how, int& handle) {
    std::string path;
    HostResult found = impl_->find_or_name(dos_path, handle, path);
    if (!found.ok() || handle >= 0) return found;
    Impl::Handle h;
    h.path = path;
    if (ctx_.no_write) {
        h.fd = host_io::open(path, O_RDONLY | O_CLOEXEC);
        // A missing file that could be made reads as empty.
        if (h.fd < 0 && !(errno == ENOENT && how == HostOpen::create))
            return HostResult::from_errno(errno, dos_path);
    } else {
        h.fd = host_io::open(path, O_RDWR | O_CLOEXEC);
        if (h.fd < 0 && errno == ENOENT) {
            // The name kept from before may be stale (the file was removed, or made anew in
            // another letter case): look it up again.
            forget_path(dos_path);
            path = cached_path(dos_path);
            h.path = path;
            if (path.empty()) return HostResult::failure(HOST_MISSING, dos_path, ENOENT);
            h.fd = host_io::open(path, O_RDWR | O_CLOEXEC);
        }
        if (h.fd < 0 && errno == ENOENT && how == HostOpen::create) {
            // Exclusive, so a file another writer has just made is never truncated.
            h.fd = host_io::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            h.made = h.fd >= 0;
            if (h.fd < 0 && errno == EEXIST) h.fd = host_io::open(path, O_RDWR | O_CLOEXEC);
        }
        if (h.fd < 0) return HostResult::from_errno(errno, dos_path);
        if (!host_locks::take(h.fd, F_WRLCK, ctx_.lock_wait_s)) {
            const int err = errno;
            ::close(h.fd);
            return HostResult::from_errno(err, dos_path);
        }
        // Its length as the lock holds it: another writer may have changed it before we had it.
        struct stat st;
        if (fstat(h.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(h.fd);
            return HostResult::failure(HOST_IO, dos_path, EISDIR);
        }
        h.length = st.st_size;
        h.disk_length = h.length;
        impl_->place(h);
    }
    impl_->handles.push_back(std::move(h));
    handle = static_cast<int>(impl_->handles.size()) - 1;
    return {};
}

HostResult HostTransaction::open_append(std::string_view dos_path, int& handle) {
    std::string path;
    HostResult found = impl_->find_or_name(dos_path, handle, path);
    if (!found.ok() || handle >= 0) return found;
    Impl::Handle h;
    h.path = path;
    h.append = true;
    if (!ctx_.no_write) {
        // Through a link, as the sysop set it up; created with the mode the umask gives, and
        // then its directory synced at the commit, or a power cut could take the file away
        // with the records the change reported as sent.
        const auto open_or_make = [&] {
            h.fd = host_io::open(h.path, O_WRONLY | O_APPEND | O_CLOEXEC);
            if (h.fd >= 0 || errno != ENOENT) return;
            h.fd = host_io::open(h.path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            h.made = h.fd >= 0;
            if (h.fd < 0 && errno == EEXIST)
                h.fd = host_io::open(h.path, O_WRONLY | O_APPEND | O_CLOEXEC);
        };
        open_or_make();
        if (h.fd < 0 && errno == ENOENT) {
            forget_path(dos_path);
            path = cached_path(dos_path);
            h.path = path;
            if (!path.empty()) open_or_make();
        }
        if (h.fd < 0) return HostResult::from_errno(errno, dos_path);
        if (!host_locks::take(h.fd, F_WRLCK, ctx_.lock_wait_s)) {
            const int err = errno;
            ::close(h.fd);
            return HostResult::from_errno(err, dos_path);
        }
        h.read_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // -1: the tail cannot be checked
        impl_->place(h);
    }
    impl_->handles.push_back(std::move(h));
    handle = static_cast<int>(impl_->handles.size()) - 1;
    return {};
}

HostResult HostTransaction::length(int handle, int64_t& len) {
    len = 0;
    Impl::Handle* h = impl_->at(handle);
    if (!h) return HostResult::failure(HOST_IO, "");
    if (h->fd < 0) return {};  // no-write mode: a file that would be made
    len = h->length >= 0 && !h->append ? h->length : host_io::length(h->fd);
    return len < 0 ? HostResult::from_errno(errno, h->path) : HostResult{};
}

HostResult HostTransaction::read(int handle, int64_t offset, void* buf, std::size_t n,
                                 std::size_t& got) {
    got = 0;
    Impl::Handle* h = impl_->at(handle);
    if (!h) return HostResult::failure(HOST_IO, "");
    if (h->fd < 0 || h->append) return {};
    const int64_t end = offset + static_cast<int64_t>(n);
    if (h->cache_at >= 0 && offset >= h->cache_at && end <= h->cache_end) {
        const auto from = static_cast<std::size_t>(offset - h->cache_at);
        got = from < h->cached.size() ? std::min(n, h->cached.size() - from) : 0;
        std::memcpy(buf, h->cached.data() + from, got);
    } else {
        const ssize_t r = host_io::pread_all(h->fd, buf, n, offset);
        if (r < 0) return HostResult::from_errno(errno, h->path);
        got = static_cast<std::size_t>(r);
        // Only while the lock holds the file (never in no-write mode), and only records and
        // tables: a large read is not read twice.
        constexpr std::size_t CACHE_LIMIT = 64 * 1024;
        if (!ctx_.no_write && n <= CACHE_LIMIT) {
            h->cached.assign(static_cast<const char*>(buf), got);
            h->cache_at = offset;
            h->cache_end = end;
        }
    }
    if (h->pending.empty()) return {};
    // What this change has written but not yet made reads as written.
    auto* out = static_cast<char*>(buf);
    auto it = h->pending.upper_bound(offset);
    if (it != h->pending.begin()) --it;
    for (; it != h->pending.end() && it->first < end; ++it) {
        const int64_t from = std::max(offset, it->first);
        const int64_t to = std::min(end, it->first + static_cast<int64_t>(it->second.data.size()));
        if (from >= to) continue;
        const std::size_t at = static_cast<std::size_t>(from - offset);
        if (at > got) std::memset(out + got, 0, at - got);
        std::memcpy(out + at, it->second.data.data() + (from - it->first),
                    static_cast<std::size_t>(to - from));
        got = std::max(got, static_cast<std::size_t>(to - offset));
    }
    return {};
}

namespace {

// Puts a write into the waiting ones, over whatever part of earlier ones it covers.
void hold(std::map<int64_t, HostTransaction::Impl::Extent>& pending, int64_t offset,
          const void* data, std::size_t n, bool named) {
    const int64_t end = offset + static_cast<int64_t>(n);
    auto it = pending.upper_bound(offset);
    if (it != pending.begin()) {
        auto prev = std::prev(it);
        const int64_t prev_end = prev->first + static_cast<int64_t>(prev->second.data.size());
        // Wholly inside a waiting write whose old bytes count at least as much: written over in
        // its place. Splitting it copied the whole of it (a store's new blocks, joined into one
        // write, are written over as a full sub frees and takes them again).
        if (prev_end >= end && (prev->second.named || !named)) {
            std::memcpy(prev->second.data.data() + (offset - prev->first), data, n);
            return;
        }
        if (prev_end > offset) it = prev;
    }
    while (it != pending.end() && it->first < end) {
        const int64_t a = it->first;
        const int64_t b = a + static_cast<int64_t>(it->second.data.size());
        HostTransaction::Impl::Extent old = std::move(it->second);
        it = pending.erase(it);
        named = named || old.named;
        if (a < offset)
            pending.emplace(
                a, HostTransaction::Impl::Extent{
                       old.data.substr(0, static_cast<std::size_t>(offset - a)), old.named});
        if (b > end)
            it = pending
                     .emplace(end,
                              HostTransaction::Impl::Extent{
                                  old.data.substr(static_cast<std::size_t>(end - a)), old.named})
                     .first;
    }
    // A write into unnamed space that goes on where a waiting one ends joins it: records
    // appended one by one (a packet's replies, their fingerprints) are then journalled and made
    // as one write. Writes over named bytes stay as they were asked for.
    auto next = pending.lower_bound(offset);
    if (!named && next != pending.begin()) {
        auto prev = std::prev(next);
        if (!prev->second.named &&
            prev->first + static_cast<int64_t>(prev->second.data.size()) == offset) {
            prev->second.data.append(static_cast<const char*>(data), n);
            return;
        }
    }
    pending[offset] =
        HostTransaction::Impl::Extent{std::string(static_cast<const char*>(data), n), named};
}

}  // namespace

HostResult HostTransaction::write(int handle, int64_t offset, const void* data, std::size_t n) {
    if (ctx_.no_write) return {};
    Impl::Handle* h = impl_->at(handle);
    if (!h || h->append) return HostResult::failure(HOST_IO, h ? h->path : "");
    if (HostResult r = impl_->check_placed(*h); !r.ok()) return r;
    if (n == 0) return {};
    hold(h->pending, offset, data, n, true);
    h->length = std::max(h->length, offset + static_cast<int64_t>(n));
    return {};
}

HostResult HostTransaction::write_unnamed(int handle, int64_t offset, const void* data,
                                          std::size_t n) {
    if (ctx_.no_write) return {};
    Impl::Handle* h = impl_->at(handle);
    if (!h || h->append) return HostResult::failure(HOST_IO, h ? h->path : "");
    if (HostResult r = impl_->check_placed(*h); !r.ok()) return r;
    if (n == 0) return {};
    hold(h->pending, offset, data, n, false);
    h->length = std::max(h->length, offset + static_cast<int64_t>(n));
    return {};
}

HostResult HostTransaction::truncate(int handle, int64_t len) {
    if (ctx_.no_write) return {};
    Impl::Handle* h = impl_->at(handle);
    if (!h || h->append) return HostResult::failure(HOST_IO, h ? h->path : "");
    if (HostResult r = impl_->check_placed(*h); !r.ok()) return r;
    // The writes before it are made first, so the cut sees the file they leave.
    HostResult r = impl_->flush();
    if (!r.ok()) return r;
    const int64_t now = host_io::length(h->fd);
    if (now < 0) return HostResult::from_errno(errno, h->path);
    if (len >= now) return {};
    journal::Entry e = entry_naming(journal::CUT, *h);
    e.offset = len;
    e.old_length = now;
    e.old_bytes.resize(static_cast<std::size_t>(now - len));
    if (host_io::pread_all(h->fd, e.old_bytes.data(), e.old_bytes.size(), len) !=
        static_cast<ssize_t>(e.old_bytes.size()))
        return HostResult::from_errno(errno ? errno : EIO, h->path);
    std::vector<journal::Entry> batch;
    batch.push_back(std::move(e));
    r = impl_->log(std::move(batch), journal::BATCH_END);
    if (!r.ok()) return r;
    h->forget_cache();
    if (!host_io::truncate(h->fd, len)) return HostResult::from_errno(errno, h->path);
    h->dirty = true;
    h->length = len;
    h->disk_length = len;
    if (after_write_hook) after_write_hook();
    return {};
}

HostResult HostTransaction::create_file(std::string_view dos_path, const std::string& data) {
    if (ctx_.no_write) return {};
    const std::string path = absolute_path(dos_path);
    if (path.empty()) return HostResult::failure(HOST_MISSING, dos_path, ENOENT);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return HostResult::failure(HOST_REFUSED, dos_path, EEXIST);
    journal::Entry e;
    e.kind = journal::CREATE;
    if (!impl_->roots.place(path, e.root, e.name)) {
        event_log::write("a new file " + path + ", outside the BBS's directories, refused");
        return HostResult::failure(HOST_NO_ACCESS, dos_path, EPERM);
    }
    e.write_len = data.size();
    e.sums = journal::piece_sums(0, data, 0);
    std::vector<journal::Entry> batch;
    batch.push_back(std::move(e));
    // In the journal first: a stop after the file is made takes it away again.
    HostResult r = impl_->log(std::move(batch), journal::BATCH_END);
    if (!r.ok()) return r;
    const int fd = host_io::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return HostResult::from_errno(errno, dos_path);
    const bool written = !dos::injected_write_fault() &&
                         host_io::pwrite_all(fd, data.data(), data.size(), 0) && host_io::sync(fd);
    const int err = errno ? errno : ENOSPC;
    ::close(fd);
    if (!written) return HostResult::from_errno(err, dos_path);
    if (!host_io::sync_dir(host_io::dir_of(path))) return HostResult::from_errno(errno, dos_path);
    if (after_write_hook) after_write_hook();
    return {};
}

HostResult HostTransaction::remove_file(std::string_view dos_path) {
    if (ctx_.no_write) return {};
    const std::string path = absolute_path(dos_path);
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};  // gone already
    Impl::Removal x;
    x.path = path;
    if (!impl_->roots.place(path, x.root, x.name))
        return HostResult::failure(HOST_NO_ACCESS, dos_path, EPERM);
    x.dev = static_cast<uint64_t>(st.st_dev);
    x.ino = static_cast<uint64_t>(st.st_ino);
    impl_->removals.push_back(std::move(x));
    return {};
}

HostResult HostTransaction::append_record(int handle, const void* data, std::size_t n) {
    if (ctx_.no_write) return {};
    Impl::Handle* h = impl_->at(handle);
    if (!h || !h->append) return HostResult::failure(HOST_IO, h ? h->path : "");
    if (HostResult r = impl_->check_placed(*h); !r.ok()) return r;
    h->records.emplace_back(static_cast<const char*>(data), n);
    return {};
}

HostResult HostTransaction::commit() {
    Impl& m = *impl_;
    if (!m.begun) return {};
    if (ctx_.no_write) {
        m.close_all();
        return {};
    }
    auto fail = [&](HostResult r) {
        rollback();
        return r;
    };
    if (HostResult r = m.check_outbound_tails(); !r.ok()) return fail(r);
    if (HostResult r = m.write_journal_batch(); !r.ok()) return fail(r);
    if (HostResult r = m.write_in_place(); !r.ok()) return fail(r);
    if (HostResult r = m.sync_changed_files(); !r.ok()) return fail(r);
    if (m.outbound_left() || !m.removals.empty()) {
        // Every in-place write is on the disk: from the commit mark on, the change is finished
        // forwards, so an outbound record goes out once and only with its change.
        Impl::CommitMark mark;
        if (HostResult r = m.mark_committed(mark); !r.ok()) return fail(r);
        HostResult r = m.append_records(mark);
        if (!r.ok() && m.take_back_commit(mark)) return fail(r);
        if (r.ok()) r = m.remove_files();
        if (!r.ok()) return m.unfinished(r);
    }
    // A journal that stays would undo this change later: undo it now instead.
    if (HostResult r = m.empty_journal(); !r.ok()) return fail(r);
    m.close_all();
    return {};
}

void HostTransaction::rollback() {
    Impl& m = *impl_;
    if (!m.begun) return;
    if (!ctx_.no_write && !m.logged.empty()) {
        const bool outbound_started =
            std::any_of(m.logged.begin(), m.logged.end(),
                        [](const journal::Entry& e) { return e.kind == journal::APPEND; });
        // A change past its commit mark is finished by the next begin(), never undone.
        HostResult r;
        if (!outbound_started) {
            r = journal::settle(m.logged, false, m.roots, m.wait_s, [&](const journal::Entry& e) {
                for (const Impl::Handle& h : m.handles)
                    if (h.root == e.root && h.name == e.name && !h.append) return h.fd;
                return -1;
            });
            if (r.ok() && !reset_journal(m.journal))
                r = HostResult::from_errno(errno, m.journal_path);
        }
        if (!r.ok())
            event_log::write("journal: a change could not be rolled back whole (" + describe(r) +
                             "); CORVIDEX.JNL keeps it for the next start");
    }
    m.close_all();
}

HostReadLock::~HostReadLock() {
    for (int fd : fds_) ::close(fd);  // closing the descriptor releases its lock
}

HostResult HostReadLock::take(const HostContext& ctx) {
    wait_s_ = ctx.lock_wait_s;
    if (!absolute_journal(ctx.journal_path))
        return HostResult::failure(HOST_REFUSED, ctx.journal_path);
    const std::string path = absolute_path(ctx.journal_path);
    // Made when missing, so that a change another node begins meanwhile waits for this view; a
    // checker (no-write mode) makes nothing and finds no change to wait for.
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && !ctx.no_write) {
        bool made = false;
        const int own = journal_fd(path, made);
        if (own >= 0)
            fd = ::open(("/proc/self/fd/" + std::to_string(own)).c_str(), O_RDONLY | O_CLOEXEC);
        if (made && !host_io::sync_dir(host_io::dir_of(path)))
            event_log::write("journal: cannot sync the directory of " + path);
    }
    if (fd < 0) return {};  // no door has changed anything here yet
    for (int tries = 0;; ++tries) {
        if (!lock_journal(fd, F_RDLCK, ctx.lock_wait_s)) {
            const int err = errno;
            ::close(fd);
            return HostResult::from_errno(err, ctx.journal_path);
        }
        // With the shared lock no change is under way: a journal that holds one was left by a
        // stopped door, and is settled (as a change would) before anything is read.
        const int64_t size = host_io::length(fd);
        if (size <= 0) break;
        std::string bytes(static_cast<std::size_t>(size), '\0');
        const bool read = host_io::pread_all(fd, bytes.data(), bytes.size(), 0) == size;
        if (read && journal::parse(bytes).state == journal::Parsed::EMPTY) break;
        if (ctx.no_write || tries > 0) {
            unfinished_ = true;
            break;
        }
        host_locks::release_range(fd, JOURNAL_BYTE, 1);
        HostResult r = recover_journal(ctx);
        if (!r.ok()) {
            ::close(fd);
            return r;
        }
    }
    fds_.push_back(fd);
    return {};
}

HostResult HostReadLock::lock_file(std::string_view dos_path) {
    const std::string path = absolute_path(dos_path);
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    if (!host_locks::take(fd, F_RDLCK, wait_s_)) {
        const int err = errno;
        ::close(fd);
        return HostResult::from_errno(err, dos_path);
    }
    fds_.push_back(fd);
    return {};
}

HostResult recover_journal(const HostContext& ctx) {
    if (ctx.no_write) return {};
    if (!absolute_journal(ctx.journal_path))
        return HostResult::failure(HOST_REFUSED, ctx.journal_path);
    const std::string path = absolute_path(ctx.journal_path);
    if (path.empty() || access(path.c_str(), F_OK) != 0) return {};
    HostTransaction tx(ctx);
    HostResult r = tx.begin();
    if (!r.ok()) return r;
    return tx.commit();
}
