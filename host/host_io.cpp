// SPDX-License-Identifier: Apache-2.0
// The system calls of host/'s changes, and the test layer under them.
#include "host/host_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host_io {
namespace {
// Null by default, and the wrappers then go straight to the system. The pointer is borrowed:
// nothing here deletes it, so a layer has to stay alive until set_layer puts another, or nullptr,
// in its place.
Layer* layer = nullptr;
}  // namespace

void set_layer(Layer* l) {
    layer = l;
}

int open(const std::string& path, int flags, mode_t mode) {
    if (layer) {
        if (const int err = layer->open_error(path); err != 0) {
            errno = err;
            return -1;
        }
    }
    if (!(flags & O_CREAT)) return ::open(path.c_str(), flags);
    // Told apart from an existing file, so that the layer knows which names a cut may take back.
    int fd = (flags & O_EXCL) ? -1 : ::open(path.c_str(), flags & ~O_CREAT);
    // No open was tried under O_EXCL, so errno is set by hand to get past the next test to the
    // open that creates.
    if (flags & O_EXCL) errno = ENOENT;
    if (fd >= 0 || errno != ENOENT) return fd;
    // O_EXCL goes in even when the caller did not ask for it: success then proves that this call
    // made the file, which is what after_create reports.
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    // Another process made the file between the two opens. A caller without O_EXCL takes it as an
    // existing one, and the layer is not told.
    if (fd < 0 && errno == EEXIST && !(flags & O_EXCL))
        return ::open(path.c_str(), flags & ~O_CREAT);
    if (fd >= 0 && layer) layer->after_create(path);
    return fd;
}

namespace {

// Writes all of it through `put` (a positioned write, or one at the end), again after EINTR and
// a short write; a write of nothing reads as a full disk.
template <typename Put>
bool write_whole(const void* data, std::size_t n, Put put) {
    const char* p = static_cast<const char*>(data);
    // With n at 0 nothing is called and the result is true.
    while (n > 0) {
        const ssize_t r = put(p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = ENOSPC;
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

bool pwrite_all(int fd, const void* data, std::size_t n, int64_t offset) {
    if (layer) layer->before_write(fd, offset, n);
    return write_whole(data, n, [&](const char* p, std::size_t left) {
        // pwrite does not move the descriptor's position, so the offset is advanced here. If 300
        // of 1000 bytes went in at offset 100, the other 700 go to 400.
        const ssize_t r = ::pwrite(fd, p, left, offset);
        if (r > 0) offset += r;
        return r;
    });
}

bool append_all(int fd, const void* data, std::size_t n) {
    if (layer) layer->before_write(fd, -1, n);
    // write(2) goes where the descriptor stands; being at the end is up to the caller, by O_APPEND
    // or a seek.
    return write_whole(data, n,
                       [&](const char* p, std::size_t left) { return ::write(fd, p, left); });
}

bool truncate(int fd, int64_t len) {
    if (layer) layer->before_truncate(fd, len);
    return ::ftruncate(fd, len) == 0;
}

bool sync(int fd) {
    int r;
    do r = ::fdatasync(fd);
    while (r != 0 && errno == EINTR);
    if (r == 0 && layer) layer->after_sync(fd);
    return r == 0;
}

bool sync_dir(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int r;
    do r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    // close and the layer may change errno, so fsync's own value is kept and put back for the
    // caller.
    const int err = errno;
    ::close(fd);
    if (r == 0 && layer) layer->after_sync_dir(dir);
    errno = err;
    return r == 0;
}

bool unlink(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

ssize_t pread_all(int fd, void* buf, std::size_t n, int64_t offset) {
    char* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, offset + static_cast<int64_t>(got));
        if (r < 0 && errno == EINTR) continue;
        // An error after some bytes were read still gives -1; the part already in buf is not
        // reported.
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

int64_t length(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

std::string dir_of(const std::string& path) {
    // "data/USER.LST" gives "data/", and a bare "USER.LST" gives "./".
    const std::size_t at = path.find_last_of('/');
    return at == std::string::npos ? std::string("./") : path.substr(0, at + 1);
}

}  // namespace host_io
