// SPDX-License-Identifier: Apache-2.0
// Appends to outbound record files, and the repair of a record cut short at their end.
#include "host/outbound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "host/host_io.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"

namespace outbound {
namespace {

std::string base_name(const std::string& path) {
    const std::size_t at = path.find_last_of('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

// How far each outbound file is known to hold whole records, so the check before an append
// reads only what was added since.
struct Whole {
    // Device and inode tell whether the path still leads to the file that was walked, and `to` is
    // the offset up to which its records were found whole.
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t to = 0;
};
std::map<std::string, Whole>& known() {
    static std::map<std::string, Whole> k;
    return k;
}

}  // namespace

HostResult check_tail(int fd, int read_fd, const std::string& path, const std::string& aside_dir) {
    if (read_fd < 0) return {};
    const std::string name = base_name(path);
    struct stat st;
    if (::fstat(read_fd, &st) != 0) return HostResult::from_errno(errno, path);
    const int64_t end = st.st_size;
    Whole& w = known()[path];
    // A replaced file, or one now shorter than the known offset, makes the old offset meaningless,
    // so the walk starts again from 0.
    if (w.dev != st.st_dev || w.ino != st.st_ino || w.to > end) w = Whole{st.st_dev, st.st_ino, 0};
    int64_t at = w.to;
    uint8_t head[24];
    while (at < end) {
        const ssize_t got = host_io::pread_all(read_fd, head, sizeof head, at);
        if (got < 0) return HostResult::from_errno(errno, path);
        const uint64_t size = net_record_size(head, static_cast<std::size_t>(got));
        // Size 0 means fewer than 24 header bytes are left. In a 100-byte file with a header at 60
        // giving size 50, 110 is past the end, so `at` stays 60 and the tail is 40 bytes.
        if (size == 0 || at + static_cast<int64_t>(size) > end) break;
        at += static_cast<int64_t>(size);
    }
    if (at == end) {
        w.to = end;
        return {};
    }
    // A modification time ahead of the clock gives a negative age, which also counts as fresh.
    if (std::time(nullptr) - st.st_mtime < SETTLE_S) {
        event_log::write(name + ": ends in a record still being written (or cut short " +
                         std::to_string(std::time(nullptr) - st.st_mtime) +
                         " s ago); nothing appended");
        return HostResult::failure(HOST_BUSY, path);
    }
    std::string torn(static_cast<std::size_t>(end - at), '\0');
    // A short read need not set errno, hence the fallback to EIO.
    if (host_io::pread_all(read_fd, torn.data(), torn.size(), at) !=
        static_cast<ssize_t>(torn.size()))
        return HostResult::from_errno(errno ? errno : EIO, path);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, ".%ld.torn", static_cast<long>(std::time(nullptr)));
    std::string keep = path + stamp;
    // O_EXCL keeps an earlier saved tail from being overwritten, even one stamped in the same
    // second.
    int kfd = ::open(keep.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (kfd < 0 && !aside_dir.empty()) {
        // The data directory may not take new files: the door's own directory does.
        keep = aside_dir + name + stamp;
        kfd = ::open(keep.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    const bool kept =
        kfd >= 0 && host_io::pwrite_all(kfd, torn.data(), torn.size(), 0) && host_io::sync(kfd);
    if (kfd >= 0) ::close(kfd);
    // Both the copy and its directory entry must be on disk before the cut below, or a crash could
    // lose the tail from both places.
    if (!kept || !host_io::sync_dir(host_io::dir_of(keep))) {
        event_log::write(name + ": ends in " + std::to_string(torn.size()) +
                         " bytes of a cut-off record that cannot be saved aside; nothing appended");
        return HostResult::failure(HOST_DAMAGED, path);
    }
    if (!host_io::truncate(fd, at) || !host_io::sync(fd)) {
        // Taken before the log call, which may change errno.
        const int err = errno;
        event_log::write(name + ": ends in a cut-off record (saved in " + keep +
                         ") that cannot be cut off: " + std::strerror(err) + "; nothing appended");
        return HostResult::failure(HOST_DAMAGED, path, err);
    }
    event_log::write(name + ": " + std::to_string(torn.size()) +
                     " bytes of a cut-off record moved to " + keep);
    w.to = at;
    return {};
}

HostResult append(int fd, int read_fd, const std::string& path, const std::string& record,
                  const std::string& aside_dir) {
    HostResult r = check_tail(fd, read_fd, path, aside_dir);
    if (!r.ok()) return r;
    // Measured after check_tail, which may have shortened the file.
    const int64_t start = host_io::length(fd);
    if (start < 0) return HostResult::from_errno(errno, path);
    const bool injected = dos::injected_write_fault();
    if (injected || !host_io::append_all(fd, record.data(), record.size())) {
        const int err = injected ? ENOSPC : errno;
        // Cut the piece back off, unless another writer has appended behind it meanwhile.
        const int64_t end = host_io::length(fd);
        // With start 1000 and a 300-byte record, an end of 1120 is our own piece and is cut to
        // 1000. At 1300 or more, another writer's bytes may be there, and cutting would destroy
        // them.
        if (end > start && end < start + static_cast<int64_t>(record.size()) &&
            !host_io::truncate(fd, start))
            event_log::write(base_name(path) +
                             ": a cut-off record could not be cut back: " + std::strerror(errno));
        return HostResult::from_errno(err, path);
    }
    Whole& w = known()[path];
    // Moves on only if everything before the record was known to be whole; otherwise the next
    // check walks the gap too.
    if (w.to == start) w.to = start + static_cast<int64_t>(record.size());
    return {};
}

}  // namespace outbound

// A 24-byte header, two bytes for each count in the little-endian word at 12, and the text length
// at 18: 3 and 300 give 24 + 6 + 300 = 330. A full header never gives less than 24, so
// check_tail's walk always advances.
uint64_t net_record_size(const uint8_t* head, std::size_t n) {
    if (n < 24) return 0;
    const uint64_t nodes = static_cast<uint64_t>(head[12]) | static_cast<uint64_t>(head[13]) << 8;
    const uint64_t text = static_cast<uint64_t>(head[18]) | static_cast<uint64_t>(head[19]) << 8 |
                          static_cast<uint64_t>(head[20]) << 16 |
                          static_cast<uint64_t>(head[21]) << 24;
    return 24 + 2 * nodes + text;
}
