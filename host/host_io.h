// SPDX-License-Identifier: Apache-2.0
// The system calls by which host/ changes files, in one place: a test can put a layer under them
// that plays a power cut (writes not yet synced dropped, kept or torn) or an unopenable file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace host_io {

// What a test layer sees: every call before it is made. A layer may end the process inside
// (a power cut) or make an open fail.
class Layer {
  public:
    virtual ~Layer() = default;
    // Before a positioned write, an append (offset -1: at the end), or a cut to `length`.
    virtual void before_write(int fd, int64_t offset, std::size_t n) = 0;
    virtual void before_truncate(int fd, int64_t length) = 0;
    virtual void after_sync(int fd) = 0;
    virtual void after_create(const std::string& path) = 0;
    virtual void after_sync_dir(const std::string& dir) = 0;
    // 0 to go on, or the errno the open fails with.
    virtual int open_error(const std::string& path) = 0;
};

// nullptr: no layer.
void set_layer(Layer* layer);

// open(2); O_CREAT that made the file is told to the layer.
int open(const std::string& path, int flags, mode_t mode = 0600);
// Whole writes: false with errno set (a short write reads as ENOSPC).
bool pwrite_all(int fd, const void* data, std::size_t n, int64_t offset);
bool append_all(int fd, const void* data, std::size_t n);
bool truncate(int fd, int64_t length);
// The file's data and length on the disk.
bool sync(int fd);
// The directory's entries on the disk: after a file in it is made or removed.
bool sync_dir(const std::string& dir);
bool unlink(const std::string& path);

// Reads up to n bytes (less at the end of the file); -1 with errno set.
ssize_t pread_all(int fd, void* buf, std::size_t n, int64_t offset);
int64_t length(int fd);

// The directory part of a path, ending in '/'.
std::string dir_of(const std::string& path);

}  // namespace host_io
