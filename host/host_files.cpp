// Host file changes in place, under OFD record locks, journalled for rollback. The journal holds
// the bytes a change overwrites (and the length a file had before it grew), written before the
// change itself; a transaction that ends uncommitted puts them back. The journal is a file of the
// door's own beside corvidex.usr, empty whenever no change is in flight.
#include "host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"

namespace {

double lock_wait_override = 0;
// A second transaction inside the first would share its journal lock and empty its journal.
int open_transactions = 0;
void (*after_write_hook)() = nullptr;

constexpr uint32_t ENTRY_MAGIC = 0x314A5643;  // "CVJ1"
constexpr uint8_t KIND_BYTES = 1;             // old bytes at an offset; the file's old length
constexpr uint8_t KIND_APPEND = 2;            // a record appended at the end of an outbound file

std::string base_name(std::string_view path) {
    const std::size_t at = path.find_last_of("/\\");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// The Linux path, absolute, so that a journal names the same file for every node and cwd.
std::string absolute_path(std::string_view dos_path) {
    std::string p = dos::resolve(dos_path, true);
    if (p.empty() || p[0] == '/') return p;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return {};
    return std::string(cwd) + "/" + p;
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

// Waits for a record lock on the whole file, up to the wait; false with errno set otherwise.
bool take_lock(int fd, short type, double wait_s) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    const double deadline =
        door_clock::now_s() + (lock_wait_override > 0 ? lock_wait_override : wait_s);
    long nap_us = 500;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        if (door_clock::now_s() >= deadline) {
            errno = EAGAIN;
            return false;
        }
        struct timespec ts {
            0, nap_us * 1000
        };
        nanosleep(&ts, nullptr);
        if (nap_us < 20000) nap_us *= 2;
    }
}

void release_lock(int fd) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fcntl(fd, F_OFD_SETLK, &fl);
}

bool pwrite_all(int fd, const void* data, std::size_t n, int64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t r = ::pwrite(fd, p, n, offset);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = EIO;
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
        offset += r;
    }
    return true;
}

ssize_t pread_all(int fd, void* buf, std::size_t n, int64_t offset) {
    char* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, offset + static_cast<int64_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

int64_t file_length(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

uint32_t checksum(const uint8_t* p, std::size_t n) {
    uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

void put_le(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t get_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

struct Entry {
    uint8_t kind = KIND_BYTES;
    std::string path;
    int64_t offset = 0;
    int64_t old_length = 0;
    uint64_t write_len = 0;
    std::string old_bytes;
};

std::string encode(const Entry& e) {
    std::string out;
    put_le(out, ENTRY_MAGIC, 4);
    out.push_back(static_cast<char>(e.kind));
    put_le(out, e.path.size(), 2);
    out += e.path;
    put_le(out, static_cast<uint64_t>(e.offset), 8);
    put_le(out, static_cast<uint64_t>(e.old_length), 8);
    put_le(out, e.write_len, 8);
    put_le(out, e.old_bytes.size(), 4);
    out += e.old_bytes;
    put_le(out, checksum(reinterpret_cast<const uint8_t*>(out.data()), out.size()), 4);
    return out;
}

// The whole entries of a journal; a torn last entry is one whose change was never made (the
// entry is written before the change), so it is dropped.
std::vector<Entry> decode(const std::string& bytes) {
    std::vector<Entry> out;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t at = 0;
    while (at + 7 <= bytes.size()) {
        const std::size_t start = at;
        if (get_le(b + at, 4) != ENTRY_MAGIC) break;
        Entry e;
        e.kind = b[at + 4];
        const std::size_t path_len = get_le(b + at + 5, 2);
        at += 7;
        if (at + path_len + 28 > bytes.size()) break;
        e.path.assign(bytes, at, path_len);
        at += path_len;
        e.offset = static_cast<int64_t>(get_le(b + at, 8));
        e.old_length = static_cast<int64_t>(get_le(b + at + 8, 8));
        e.write_len = get_le(b + at + 16, 8);
        const std::size_t old_n = get_le(b + at + 24, 4);
        at += 28;
        if (at + old_n + 4 > bytes.size()) break;
        e.old_bytes.assign(bytes, at, old_n);
        at += old_n;
        if (get_le(b + at, 4) != checksum(b + start, at - start)) break;
        at += 4;
        out.push_back(std::move(e));
    }
    return out;
}

// Puts one change back. `fd` is open for writing (and locked). Outbound files are cut back only
// when nothing was appended behind the record; any other file that grew has what the change
// added cut off, or zeroed (a free record, a free block) when another writer added more behind.
void undo(int fd, const Entry& e) {
    const int64_t now = file_length(fd);
    if (e.kind == KIND_APPEND) {
        const int64_t end = e.old_length + static_cast<int64_t>(e.write_len);
        // The record whole, or the piece of it a kill left (a write stops at a page boundary
        // when the process dies): nothing of another writer's can follow a record under way.
        if (now > e.old_length && now <= end) {
            if (ftruncate(fd, e.old_length) != 0)
                event_log::write("journal: cannot cut back " + e.path + ": " +
                                 std::strerror(errno));
        } else if (now > end) {
            event_log::write("journal: a record appended to " + e.path +
                             " was left in place: other records follow it");
        }
        return;
    }
    if (!e.old_bytes.empty() && !pwrite_all(fd, e.old_bytes.data(), e.old_bytes.size(), e.offset))
        event_log::write("journal: cannot restore " + e.path + ": " + std::strerror(errno));
    const int64_t end = e.offset + static_cast<int64_t>(e.write_len);
    if (end > e.old_length && now > e.old_length) {
        if (now <= end) {
            if (ftruncate(fd, e.old_length) != 0)
                event_log::write("journal: cannot cut back " + e.path + ": " +
                                 std::strerror(errno));
        } else {
            const int64_t from = std::max(e.offset, e.old_length);
            const std::string zeros(static_cast<std::size_t>(end - from), '\0');
            if (!pwrite_all(fd, zeros.data(), zeros.size(), from))
                event_log::write("journal: cannot clear " + e.path + ": " + std::strerror(errno));
        }
    }
}

// One open journal per path for the whole process: a lock is per open file, and the journal
// is opened on every change.
int journal_fd(const std::string& path, bool create) {
    static std::mutex m;
    static std::map<std::string, int> open_journals;
    std::lock_guard<std::mutex> guard(m);
    auto it = open_journals.find(path);
    if (it != open_journals.end()) {
        // A journal removed meanwhile (or its directory) is no journal any other node sees.
        struct stat st;
        if (fstat(it->second, &st) == 0 && st.st_nlink > 0) return it->second;
        ::close(it->second);
        open_journals.erase(it);
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0 && !create) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) open_journals[path] = fd;
    return fd;
}

// Rolls back what a journal holds (the caller holds its lock exclusively) and empties it.
HostResult roll_back_journal(int jfd, const std::string& journal, double wait_s) {
    const int64_t size = file_length(jfd);
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (pread_all(jfd, bytes.data(), bytes.size(), 0) != size)
        return HostResult::from_errno(errno, journal);
    const std::vector<Entry> entries = decode(bytes);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        int fd =
            ::open(it->path.c_str(), (it->kind == KIND_APPEND ? O_WRONLY : O_RDWR) | O_CLOEXEC);
        if (fd < 0) {
            event_log::write("journal: cannot open " + it->path +
                             " to roll back: " + std::strerror(errno));
            continue;
        }
        if (!take_lock(fd, F_WRLCK, wait_s)) {
            const int err = errno;
            ::close(fd);
            return HostResult::from_errno(err, it->path);
        }
        undo(fd, *it);
        ::close(fd);
    }
    if (ftruncate(jfd, 0) != 0) return HostResult::from_errno(errno, journal);
    event_log::write("journal: rolled back a change left unfinished by a stopped door (" +
                     std::to_string(entries.size()) + " writes)");
    return {};
}

// How far each outbound file is known to hold whole records, so the tail check before an
// append reads only what was added since.
struct NetCheck {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t whole_to = 0;
};
std::map<std::string, NetCheck>& net_checks() {
    static std::map<std::string, NetCheck> checks;
    return checks;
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
        case HOST_NO_ACCESS:
            return name + ": " + (r.sys_errno ? std::strerror(r.sys_errno) : "permission denied");
        default:
            return name + ": " + (r.sys_errno ? std::strerror(r.sys_errno) : "input/output error");
    }
}

uint64_t net_record_size(const uint8_t* head, std::size_t n) {
    if (n < 24) return 0;
    return 24 + 2 * get_le(head + 12, 2) + get_le(head + 18, 4);
}

namespace host_files {
void set_lock_wait_override(double seconds) {
    lock_wait_override = seconds;
}
void set_after_write_hook(void (*hook)()) {
    after_write_hook = hook;
}
}  // namespace host_files

struct HostTransaction::Impl {
    struct Handle {
        std::string path;  // absolute Linux path
        int fd = -1;       // for writing (and reading, unless append)
        int read_fd = -1;  // outbound files: for the tail check, when the door may read them
        bool append = false;
        int64_t length = -1;       // as this change leaves it (its waiting writes included)
        int64_t disk_length = -1;  // before this change: no other writer changes it under the lock
    };
    // A change waiting to be made: every write of a change is journalled in one write of the
    // journal, then made, when the change commits (or before a step that needs them on disk).
    struct Op {
        int handle = -1;
        bool append = false;
        int64_t offset = 0;
        std::string data;
    };
    bool begun = false;
    int journal = -1;
    std::string journal_path;
    int64_t journal_length = 0;
    std::vector<Handle> handles;
    std::vector<Entry> entries;      // journalled or to be
    std::size_t entries_logged = 0;  // how many of them are in the journal file
    std::vector<Op> ops;

    // Journals what is waiting in one write, then makes each change in order.
    HostResult flush() {
        if (entries_logged < entries.size()) {
            std::string bytes;
            for (std::size_t i = entries_logged; i < entries.size(); ++i)
                bytes += encode(entries[i]);
            if (dos::injected_write_fault()) return HostResult::from_errno(ENOSPC, journal_path);
            if (!pwrite_all(journal, bytes.data(), bytes.size(), journal_length))
                return HostResult::from_errno(errno, journal_path);
            journal_length += static_cast<int64_t>(bytes.size());
            entries_logged = entries.size();
        }
        std::vector<Op> todo;
        todo.swap(ops);
        for (const Op& op : todo) {
            Handle& h = handles[static_cast<std::size_t>(op.handle)];
            if (op.append) {
                HostResult r = append_now(h, op.data);
                if (!r.ok()) return r;
            } else {
                if (dos::injected_write_fault()) return HostResult::from_errno(ENOSPC, h.path);
                if (!pwrite_all(h.fd, op.data.data(), op.data.size(), op.offset))
                    return HostResult::from_errno(errno, h.path);
            }
            if (after_write_hook) after_write_hook();
        }
        return {};
    }

    HostResult append_now(Handle& h, const std::string& record);
    // The file's absolute name, and its handle when this change has it open already (else -1).
    HostResult find_or_name(std::string_view dos_path, int& handle, std::string& path);

    void close_all() {
        for (Handle& h : handles) {
            if (h.fd >= 0) ::close(h.fd);
            if (h.read_fd >= 0) ::close(h.read_fd);
        }
        handles.clear();
        entries.clear();
        entries_logged = 0;
        ops.clear();
        if (journal >= 0) release_lock(journal);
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
    if (open_transactions > 0) return HostResult::failure(HOST_BUSY, ctx_.journal_path);
    impl_->begun = true;
    ++open_transactions;
    if (ctx_.no_write) return {};
    impl_->journal_path = cached_path(ctx_.journal_path);
    if (impl_->journal_path.empty()) return HostResult::failure(HOST_MISSING, ctx_.journal_path);
    impl_->journal = journal_fd(impl_->journal_path, true);
    if (impl_->journal < 0) {
        const int err = errno;
        impl_->close_all();
        return HostResult::from_errno(err, ctx_.journal_path);
    }
    if (!take_lock(impl_->journal, F_WRLCK, ctx_.lock_wait_s)) {
        const int err = errno;
        impl_->journal = -1;
        impl_->close_all();
        return HostResult::from_errno(err, ctx_.journal_path);
    }
    // Whoever holds the lock has finished or died: a journal with entries is a killed change.
    HostResult r = roll_back_journal(impl_->journal, impl_->journal_path, ctx_.lock_wait_s);
    if (!r.ok()) {
        impl_->close_all();
        return r;
    }
    impl_->journal_length = 0;
    return {};
}

HostResult HostTransaction::Impl::find_or_name(std::string_view dos_path, int& handle,
                                               std::string& path) {
    handle = -1;
    path = cached_path(dos_path);
    if (path.empty()) return HostResult::failure(HOST_MISSING, dos_path, ENOENT);
    handle = find(path);
    return {};
}

HostResult HostTransaction::open(std::string_view dos_path, HostOpen how, int& handle) {
    std::string path;
    HostResult found = impl_->find_or_name(dos_path, handle, path);
    if (!found.ok() || handle >= 0) return found;
    Impl::Handle h;
    h.path = path;
    if (ctx_.no_write) {
        h.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A missing file that could be made reads as empty.
        if (h.fd < 0 && !(errno == ENOENT && how == HostOpen::create))
            return HostResult::from_errno(errno, dos_path);
    } else {
        h.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (h.fd < 0 && errno == ENOENT) {
            // The name kept from before may be stale (the file was removed, or made anew in
            // another letter case): look it up again.
            forget_path(dos_path);
            path = cached_path(dos_path);
            h.path = path;
            if (path.empty()) return HostResult::failure(HOST_MISSING, dos_path, ENOENT);
            h.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (h.fd < 0 && errno == ENOENT && how == HostOpen::create) {
            // Exclusive, so a file another writer has just made is never truncated.
            h.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (h.fd < 0 && errno == EEXIST) h.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (h.fd < 0) return HostResult::from_errno(errno, dos_path);
        if (!take_lock(h.fd, F_WRLCK, ctx_.lock_wait_s)) {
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
    }
    impl_->handles.push_back(h);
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
        // Through a link, as the sysop set it up; created with the mode the umask gives.
        h.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (h.fd < 0 && errno == ENOENT) {
            forget_path(dos_path);
            path = cached_path(dos_path);
            h.path = path;
            if (!path.empty())
                h.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        }
        if (h.fd < 0) return HostResult::from_errno(errno, dos_path);
        if (!take_lock(h.fd, F_WRLCK, ctx_.lock_wait_s)) {
            const int err = errno;
            ::close(h.fd);
            return HostResult::from_errno(err, dos_path);
        }
        h.read_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // -1: the tail cannot be checked
    }
    impl_->handles.push_back(h);
    handle = static_cast<int>(impl_->handles.size()) - 1;
    return {};
}

HostResult HostTransaction::length(int handle, int64_t& len) {
    len = 0;
    if (handle < 0 || static_cast<std::size_t>(handle) >= impl_->handles.size())
        return HostResult::failure(HOST_IO, "");
    const Impl::Handle& h = impl_->handles[static_cast<std::size_t>(handle)];
    if (h.fd < 0) return {};  // no-write mode: a file that would be made
    len = h.length >= 0 && !h.append ? h.length : file_length(h.fd);
    return len < 0 ? HostResult::from_errno(errno, h.path) : HostResult{};
}

HostResult HostTransaction::read(int handle, int64_t offset, void* buf, std::size_t n,
                                 std::size_t& got) {
    got = 0;
    if (handle < 0 || static_cast<std::size_t>(handle) >= impl_->handles.size())
        return HostResult::failure(HOST_IO, "");
    const Impl::Handle& h = impl_->handles[static_cast<std::size_t>(handle)];
    if (h.fd < 0 || h.append) return {};
    const ssize_t r = pread_all(h.fd, buf, n, offset);
    if (r < 0) return HostResult::from_errno(errno, h.path);
    got = static_cast<std::size_t>(r);
    // What this change has written but not yet made reads as written.
    auto* out = static_cast<char*>(buf);
    for (const Impl::Op& op : impl_->ops) {
        if (op.handle != handle || op.append) continue;
        const int64_t from = std::max(offset, op.offset);
        const int64_t to = std::min(offset + static_cast<int64_t>(n),
                                    op.offset + static_cast<int64_t>(op.data.size()));
        if (from >= to) continue;
        const std::size_t at = static_cast<std::size_t>(from - offset);
        if (at > got) std::memset(out + got, 0, at - got);
        std::memcpy(out + at, op.data.data() + (from - op.offset),
                    static_cast<std::size_t>(to - from));
        got = std::max(got, static_cast<std::size_t>(to - offset));
    }
    return {};
}

HostResult HostTransaction::write(int handle, int64_t offset, const void* data, std::size_t n) {
    if (ctx_.no_write) return {};
    if (handle < 0 || static_cast<std::size_t>(handle) >= impl_->handles.size())
        return HostResult::failure(HOST_IO, "");
    Impl::Handle& h = impl_->handles[static_cast<std::size_t>(handle)];
    Entry e;
    e.path = h.path;
    e.offset = offset;
    e.old_length = h.length >= 0 ? h.length : file_length(h.fd);
    if (e.old_length < 0) return HostResult::from_errno(errno, h.path);
    e.write_len = n;
    if (offset < e.old_length) {
        // The bytes on disk, which are still those from before this change: its own writes wait.
        e.old_bytes.resize(static_cast<std::size_t>(
            std::min<int64_t>(e.old_length - offset, static_cast<int64_t>(n))));
        const ssize_t r = pread_all(h.fd, e.old_bytes.data(), e.old_bytes.size(), offset);
        if (r < 0) return HostResult::from_errno(errno, h.path);
        e.old_bytes.resize(static_cast<std::size_t>(r));
    }
    // The length the file had before this change: a file grown by it is cut back to that.
    e.old_length = std::min(e.old_length, h.disk_length);
    impl_->entries.push_back(std::move(e));
    impl_->ops.push_back({handle, false, offset, std::string(static_cast<const char*>(data), n)});
    h.length = std::max(h.length, offset + static_cast<int64_t>(n));
    return {};
}

HostResult HostTransaction::write_unnamed(int handle, int64_t offset, const void* data,
                                          std::size_t n) {
    if (ctx_.no_write) return {};
    if (handle < 0 || static_cast<std::size_t>(handle) >= impl_->handles.size())
        return HostResult::failure(HOST_IO, "");
    Impl::Handle& h = impl_->handles[static_cast<std::size_t>(handle)];
    const int64_t old_length = h.length >= 0 ? h.length : file_length(h.fd);
    if (old_length < 0) return HostResult::from_errno(errno, h.path);
    if (offset + static_cast<int64_t>(n) > h.disk_length) {
        // Only the growth is noted, so that an undone change leaves the file its old length.
        Entry e;
        e.path = h.path;
        e.offset = std::max(offset, h.disk_length);
        e.old_length = h.disk_length;
        e.write_len = static_cast<uint64_t>(offset + static_cast<int64_t>(n) - e.offset);
        impl_->entries.push_back(std::move(e));
    }
    impl_->ops.push_back({handle, false, offset, std::string(static_cast<const char*>(data), n)});
    h.length = std::max(old_length, offset + static_cast<int64_t>(n));
    return {};
}

HostResult HostTransaction::truncate(int handle, int64_t len) {
    if (ctx_.no_write) return {};
    if (handle < 0 || static_cast<std::size_t>(handle) >= impl_->handles.size())
        return HostResult::failure(HOST_IO, "");
    // The writes before it are made first, so the cut sees the file they leave.
    HostResult r = impl_->flush();
    if (!r.ok()) return r;
    Impl::Handle& h = impl_->handles[static_cast<std::size_t>(handle)];
    Entry e;
    e.path = h.path;
    e.offset = len;
    e.old_length = file_length(h.fd);
    if (e.old_length < 0) return HostResult::from_errno(errno, h.path);
    if (len >= e.old_length) return {};
    e.old_bytes.resize(static_cast<std::size_t>(e.old_length - len));
    if (pread_all(h.fd, e.old_bytes.data(), e.old_bytes.size(), len) !=
        static_cast<ssize_t>(e.old_bytes.size()))
        return HostResult::from_errno(errno ? errno : EIO, h.path);
    impl_->entries.push_back(std::move(e));
    r = impl_->flush();
    if (!r.ok()) return r;
    if (ftruncate(h.fd, len) != 0) return HostResult::from_errno(errno, h.path);
    h.length = len;
    h.disk_length = std::min(h.disk_length, len);
    if (after_write_hook) after_write_hook();
    return {};
}

HostResult HostTransaction::append_record(int handle, const void* data, std::size_t n) {
    if (ctx_.no_write) return {};
    if (handle < 0 || static_cast<std::size_t>(handle) >= impl_->handles.size())
        return HostResult::failure(HOST_IO, "");
    Impl::Handle& h = impl_->handles[static_cast<std::size_t>(handle)];
    const std::string name = base_name(h.path);

    int64_t start = file_length(h.fd);
    if (start < 0) return HostResult::from_errno(errno, h.path);
    int64_t waiting = 0;  // records of this change not yet appended
    for (const Impl::Op& op : impl_->ops)
        if (op.handle == handle && op.append) waiting += static_cast<int64_t>(op.data.size());
    // A tail that is no whole record (a write cut short, a power cut) would swallow the record
    // written after it: it goes into a file beside for the sysop and is cut off first.
    if (h.read_fd >= 0 && waiting == 0) {
        struct stat st;
        if (fstat(h.read_fd, &st) != 0) return HostResult::from_errno(errno, h.path);
        NetCheck& check = net_checks()[h.path];
        if (check.dev != st.st_dev || check.ino != st.st_ino || check.whole_to > start)
            check = NetCheck{st.st_dev, st.st_ino, 0};
        int64_t at = check.whole_to;
        uint8_t head[24];
        while (at < start) {
            const ssize_t got = pread_all(h.read_fd, head, sizeof head, at);
            if (got < 0) return HostResult::from_errno(errno, h.path);
            const uint64_t size = net_record_size(head, static_cast<std::size_t>(got));
            if (size == 0 || at + static_cast<int64_t>(size) > start) break;
            at += static_cast<int64_t>(size);
        }
        if (at < start) {
            std::string torn(static_cast<std::size_t>(start - at), '\0');
            if (pread_all(h.read_fd, torn.data(), torn.size(), at) !=
                static_cast<ssize_t>(torn.size()))
                return HostResult::from_errno(errno ? errno : EIO, h.path);
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, ".%ld.torn", static_cast<long>(std::time(nullptr)));
            std::string keep = h.path + stamp;
            int kfd = ::open(keep.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (kfd < 0) {
                // The data directory may not take new files: the door's own directory does.
                const std::string own =
                    impl_->journal_path.substr(0, impl_->journal_path.find_last_of('/') + 1);
                keep = own + name + stamp;
                kfd = ::open(keep.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            }
            const bool kept = kfd >= 0 && pwrite_all(kfd, torn.data(), torn.size(), 0);
            if (kfd >= 0) ::close(kfd);
            if (!kept) {
                event_log::write(
                    name + ": ends in " + std::to_string(torn.size()) +
                    " bytes of a cut-off record that cannot be saved aside; nothing appended");
                return HostResult::failure(HOST_DAMAGED, h.path);
            }
            if (ftruncate(h.fd, at) != 0) {
                const int err = errno;
                event_log::write(name + ": ends in a cut-off record (saved in " + keep +
                                 ") that cannot be cut off: " + std::strerror(err) +
                                 "; nothing appended");
                return HostResult::failure(HOST_DAMAGED, h.path, err);
            }
            event_log::write(name + ": " + std::to_string(torn.size()) +
                             " bytes of a cut-off record moved to " + keep);
            start = at;
        }
        check.whole_to = start;
    }

    start += waiting;
    Entry e;
    e.kind = KIND_APPEND;
    e.path = h.path;
    e.offset = start;
    e.old_length = start;
    e.write_len = n;
    impl_->entries.push_back(std::move(e));
    impl_->ops.push_back({handle, true, start, std::string(static_cast<const char*>(data), n)});
    return {};
}

HostResult HostTransaction::Impl::append_now(Handle& h, const std::string& record) {
    const std::string name = base_name(h.path);
    const std::size_t n = record.size();
    const int64_t start = file_length(h.fd);
    ssize_t put = -1;
    int err = ENOSPC;
    if (!dos::injected_write_fault()) {
        do put = ::write(h.fd, record.data(), n);
        while (put < 0 && errno == EINTR);
        err = put < 0 ? errno : ENOSPC;
    }
    if (put != static_cast<ssize_t>(n)) {
        if (put > 0) {
            // Cut the piece back off, unless another writer has appended behind it meanwhile.
            const int64_t end = lseek(h.fd, 0, SEEK_CUR);
            if (end == file_length(h.fd) && ftruncate(h.fd, end - put) != 0)
                event_log::write(
                    name + ": a cut-off record could not be cut back: " + std::strerror(errno));
        }
        return HostResult::from_errno(err, h.path);
    }
    const int64_t end = lseek(h.fd, 0, SEEK_CUR);
    NetCheck& check = net_checks()[h.path];
    if (h.read_fd >= 0 && end == start + static_cast<int64_t>(n) && check.whole_to == start)
        check.whole_to = end;
    return {};
}

HostResult HostTransaction::commit() {
    if (!impl_->begun) return {};
    if (!ctx_.no_write) {
        HostResult r = impl_->flush();
        if (!r.ok()) {
            rollback();
            return r;
        }
    }
    if (!ctx_.no_write && impl_->journal_length > 0) {
        if (ftruncate(impl_->journal, 0) != 0) {
            // A journal that stays would undo this change later: undo it now instead.
            const int err = errno;
            rollback();
            return HostResult::from_errno(err, impl_->journal_path);
        }
        impl_->journal_length = 0;
    }
    impl_->close_all();
    return {};
}

void HostTransaction::rollback() {
    if (!impl_->begun) return;
    if (!ctx_.no_write) {
        // Only what reached the journal can have been made; the rest was never written.
        for (std::size_t i = impl_->entries_logged; i-- > 0;) {
            const Entry& e = impl_->entries[i];
            const int at = impl_->find(e.path);
            if (at >= 0) undo(impl_->handles[static_cast<std::size_t>(at)].fd, e);
        }
        if (impl_->journal_length > 0 && ftruncate(impl_->journal, 0) != 0)
            event_log::write("journal: cannot empty " + impl_->journal_path + ": " +
                             std::strerror(errno));
        impl_->journal_length = 0;
    }
    impl_->close_all();
}

HostReadLock::~HostReadLock() {
    for (int fd : fds_) ::close(fd);  // closing the descriptor releases its lock
}

HostResult HostReadLock::take(const HostContext& ctx) {
    if (!ctx.no_write) {
        HostResult r = recover_journal(ctx);
        if (!r.ok()) return r;
    }
    const std::string path = absolute_path(ctx.journal_path);
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};  // no door has changed anything here yet
    if (!take_lock(fd, F_RDLCK, ctx.lock_wait_s)) {
        const int err = errno;
        ::close(fd);
        return HostResult::from_errno(err, ctx.journal_path);
    }
    fds_.push_back(fd);
    return {};
}

HostResult HostReadLock::lock_file(std::string_view dos_path) {
    const std::string path = absolute_path(dos_path);
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    if (!take_lock(fd, F_RDLCK, 30)) {
        const int err = errno;
        ::close(fd);
        return HostResult::from_errno(err, dos_path);
    }
    fds_.push_back(fd);
    return {};
}

HostResult recover_journal(const HostContext& ctx) {
    if (ctx.no_write) return {};
    const std::string path = absolute_path(ctx.journal_path);
    if (path.empty() || access(path.c_str(), F_OK) != 0) return {};
    HostTransaction tx(ctx);
    HostResult r = tx.begin();
    if (!r.ok()) return r;
    return tx.commit();
}
