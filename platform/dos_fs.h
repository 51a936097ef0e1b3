// SPDX-License-Identifier: Apache-2.0
// DOS file services on Linux: DOS path strings (drive letters mapped through CORVIDEX_DRIVE_<X>,
// both separators, names matched without regard to case), a current drive and directory,
// binary files, find-first/find-next with DOS wildcard rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

enum class OpenMode {
    read_only,   // the file must exist
    read_write,  // the file must exist; not truncated
    create,      // created or truncated, read and write
};

// One open binary file. Results follow the DOS calls: counts of bytes, or -1 on failure.
class File {
  public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    [[nodiscard]] bool open(std::string_view dos_path, OpenMode mode);
    // Creates a file that must not exist yet (O_EXCL), open for reading and writing; false when
    // it exists already or cannot be made. Two writers can thus never pick the same new file.
    [[nodiscard]] bool open_new(std::string_view dos_path);
    // Creates or truncates a file named by a Linux path already resolved (no DOS name look-up):
    // for a writer that resolved its directory once and names many files in it.
    [[nodiscard]] bool create_native(const std::string& linux_path);
    bool is_open() const { return fd_ >= 0; }
    void close();

    [[nodiscard]] long read(void* buf, std::size_t n);  // bytes read (0 at the end), -1 on error
    [[nodiscard]] long write(const void* buf,
                             std::size_t n);  // bytes written, -1 on error (or an injected fault)
    [[nodiscard]] bool seek(int64_t offset);  // from the start of the file
    [[nodiscard]] bool seek_end();
    int64_t tell() const;
    int64_t length() const;
    [[nodiscard]] bool truncate(int64_t length);
    // Takes the blocks of [offset, offset + length) ahead of the writes that fill them, the
    // file's length unchanged; truncate(length()) gives back those never written. Done only
    // where blocks so taken are kept as unwritten extents (ext4), where a write into them skips
    // the file system's reservation per page. False where not done, or when it failed (a full
    // disk may leave part of the range taken: truncate(length()) gives that back too).
    bool reserve(int64_t offset, int64_t length);
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// Up to `n` bytes from the file's position, fewer only at its end; -1 on an error, also on one
// after part of the bytes came in (a short count would pass for the end of the file).
[[nodiscard]] long read_fully(File& f, void* buf, std::size_t n);
// The file's bytes from its start as long as it is now, at most `max` of them. False when it
// cannot be sized, positioned or read (errno says why); `out` is then empty.
[[nodiscard]] bool read_whole(File& f, std::string& out, std::size_t max = SIZE_MAX);
// The same for a file named by a DOS path; false also when it does not open.
[[nodiscard]] bool read_whole_file(std::string_view dos_path, std::string& out,
                                   std::size_t max = SIZE_MAX);

// The Linux path of a DOS path, names matched case-insensitively (the exact spelling first,
// else the first case-insensitive match in sorted order). With `for_create`, the last component
// need not exist and keeps the spelling given. Empty when the path cannot be resolved (unmapped
// drive, a missing directory on the way).
std::string resolve(std::string_view dos_path, bool for_create = false);

// Current drive (0 = A) and directory, as DOS keeps them. `set_current_dir` takes a path of any
// form (with or without a drive) and makes it current; it does not switch the drive unless the
// path names one. Both return 0 or -1. The process's own working directory follows, so child
// programs start in the door's current directory.
int set_drive(int drive);
int current_drive();
int set_current_dir(std::string_view path);
// The current directory: its DOS form (C:\WWIV) under a mapped drive, else the Linux absolute path.
std::string current_dir();

bool file_exists(std::string_view dos_path);  // an ordinary file (not a directory)
bool dir_exists(std::string_view dos_path);
int remove_file(std::string_view dos_path);  // 0 or -1; a symbolic link is removed as a link
[[nodiscard]] int rename_file(std::string_view from, std::string_view to);
// Puts `from` in the place of `to` in one step (rename over it), so a reader or a crash sees the
// old file or the new one, never a mix. `from` takes the permission bits `to` had. 0 or -1.
[[nodiscard]] int replace_file(std::string_view from, std::string_view to);
// The same for two Linux paths: 0, or -1 with errno set. A directory at `dst` is never
// replaced; with `regular_only`, nothing but a regular file is (no link, no device).
[[nodiscard]] int rename_over(const std::string& src, const std::string& dst, bool regular_only);

// For the door's own files and the configuration program's, never for the host's (those are
// changed in place under a lock): the bytes go to `path` + ".tmp" first, flushed to disk, and
// that file is renamed over `path` only once it is complete, so a failed save (a full disk)
// leaves the old file whole. A symbolic link at `path` is followed, so that a file kept
// elsewhere stays where it is, and `path` then names the file the link led to. The new file
// keeps the old one's permission bits. On a failure the file beside is removed and `err` holds
// the failing call's errno (0 when it gave none).
enum class ReplaceStep { done, create, write, rename };
[[nodiscard]] ReplaceStep write_beside_and_rename(std::string& path, std::string_view bytes,
                                                  int& err);
[[nodiscard]] int make_dir(std::string_view dos_path);

struct FindEntry {
    std::string name;  // as spelled on disk
    bool is_dir = false;
    bool hidden = false;   // the name starts with a dot
    bool is_link = false;  // a symbolic link (never followed)
    uint64_t size = 0;
    std::time_t mtime = 0;
};

// Find-first/find-next over one directory: every entry whose name matches the last component of
// `pattern` by the DOS wildcard rules, in sorted order. Directories are included and marked;
// "ordinary files" are the entries that are neither directories, hidden, nor links.
std::vector<FindEntry> find_files(std::string_view pattern);

// DOS wildcard match of one file name, case-insensitive: a name part and an extension part;
// "*.*" matches every name, also one without a dot; "*" alone matches names without an
// extension; '?' matches one character or none at the end of a part.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Test hook for I/O faults: the nth write from now (1 = the next one) fails as a full disk would;
// 0 turns it off. Also set by CORVIDEX_FAIL_WRITE=<n> at start.
void fail_nth_write(long n);
// True when the write about to be made is the one fail_nth_write chose: writers that do not
// go through File::write (appends, positioned writes) ask this first.
bool injected_write_fault();
// Whether the fault fail_nth_write chose is still to come (tests: did the nth write happen?).
bool write_fault_armed();

}  // namespace dos
