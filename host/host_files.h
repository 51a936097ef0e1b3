// SPDX-License-Identifier: Apache-2.0
// Every change of a host file goes through here. Other nodes, the host and its network software
// write the same files, so a file is changed in place (never replaced: its inode, links, owner
// and mode stay the sysop's), under advisory locks, and a change of several records or files is
// journalled first so that a kill leaves it whole or undone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What a host operation needs to know of the BBS, passed in rather than read from the door.
struct HostContext {
    std::string data_dir;      // the host's data directory, ending in a separator
    std::string msgs_dir;      // the host's message directory, ending in a separator
    std::string journal_path;  // the door's rollback journal, shared by every node; absolute
    std::string door_dir;      // the door's own directory (its record of imports); may be empty
    bool no_write = false;     // every change is skipped; reads go on
    double lock_wait_s = 30;   // door-clock seconds to wait for a lock before giving up
};

// Result codes of the host file operations.
inline constexpr int HOST_OK = 0;
inline constexpr int HOST_BUSY = -1;       // a lock was not had within the wait
inline constexpr int HOST_NO_SPACE = -2;   // the disk (or a quota) is full
inline constexpr int HOST_IO = -3;         // any other failure of the system
inline constexpr int HOST_MISSING = -4;    // the file does not exist and may not be made
inline constexpr int HOST_DAMAGED = -5;    // what the file holds cannot be trusted for the change
inline constexpr int HOST_NO_ACCESS = -6;  // permission refused (or a read-only file system)
inline constexpr int HOST_REFUSED = -7;  // the change does not fit (a text too long, a store full)
// A change a stopped door left cannot be undone now (a file unreadable, the journal damaged or
// naming other files): no change is made until it is.
inline constexpr int HOST_UNFINISHED = -8;

struct [[nodiscard]] HostResult {
    int code = HOST_OK;
    int sys_errno = 0;
    std::string file;  // the file's own name, as the sysop knows it

    bool ok() const { return code == HOST_OK; }
    static HostResult failure(int code, std::string_view path, int sys_errno = 0);
    static HostResult from_errno(int sys_errno, std::string_view path);
};

// One line for the caller and the log: "EMAIL.DAT busy on another node", "P0.NET: disk full".
std::string describe(const HostResult& r);

enum class HostOpen {
    must_exist,  // a missing file is HOST_MISSING
    create,      // made (exclusively, never truncated) when missing
};

// One change of the host's files: taken with begin(), every file opened through it is locked
// until commit() or the end of the transaction. Writes wait in memory (reads through the
// transaction see them) until commit(), which journals them, syncs the journal, makes them in
// place, syncs the files, then appends the outbound records: when commit() returns HOST_OK the
// change survives a power cut. A transaction that is not committed is rolled back when it ends;
// one left by a stopped process is settled by the next begin() on any node, before that change
// reads anything. Locks are taken in one order: the journal first (so two nodes never wait on
// each other in a circle), then the files in the order of the operation. Hold a transaction for
// file work only, never while talking to the caller. In no-write mode nothing is locked,
// journalled or written, while reads go on.
class HostTransaction {
  public:
    explicit HostTransaction(const HostContext& ctx);
    ~HostTransaction();
    HostTransaction(const HostTransaction&) = delete;
    HostTransaction& operator=(const HostTransaction&) = delete;

    HostResult begin();
    // Opens and locks a host file for a change; the same file opened twice gives the same handle.
    HostResult open(std::string_view dos_path, HostOpen how, int& handle);
    // Opens a file of outbound records (P0.NET, P1.NET) for appending only: it may be a link into
    // a spool, append-only, or writable but not readable by the door.
    HostResult open_append(std::string_view dos_path, int& handle);

    HostResult length(int handle, int64_t& length);
    // Reads up to n bytes at offset; `got` is what was there (less at the end of the file).
    HostResult read(int handle, int64_t offset, void* buf, std::size_t n, std::size_t& got);
    HostResult write(int handle, int64_t offset, const void* data, std::size_t n);
    // A write into space that no record names yet (free blocks of a store, index records past the
    // count): its old bytes mean nothing, so only a growth of the file is journalled. The write
    // that names it (the block table, the count) must come after it, through write().
    HostResult write_unnamed(int handle, int64_t offset, const void* data, std::size_t n);
    HostResult truncate(int handle, int64_t length);
    // Makes a new file holding `data` (never one that exists: sys_errno EEXIST says the name is
    // taken). A change rolled back takes it away again.
    HostResult create_file(std::string_view dos_path, const std::string& data);
    // Removes a file when the change commits, never before.
    HostResult remove_file(std::string_view dos_path);
    // Appends one whole outbound record (header, node list, text: `record_size` says how long a
    // record is from its first bytes) in one write at the end. A tail left by an earlier cut
    // write is first moved into a file beside it and cut off; a write that fails is cut back.
    HostResult append_record(int handle, const void* data, std::size_t n);

    HostResult commit();
    // Undoes every change made so far and releases the locks. What cannot be undone now stays
    // in the journal for the next begin() (and is logged).
    void rollback();

    bool no_write() const { return ctx_.no_write; }
    const HostContext& context() const { return ctx_; }

    struct Impl;

  private:
    HostContext ctx_;
    std::unique_ptr<Impl> impl_;
};

// A step a caller adds to a change that another operation makes (a reply's record of import goes
// in with the reply): run just before the change commits.
using HostStep = std::function<HostResult(HostTransaction&)>;

// A reader's view with no change half made: a shared lock on the journal (no door changes
// anything meanwhile) after any journal left by a stopped door is settled (in no-write mode it
// is only looked at). bbscheck and the packet build take it.
class HostReadLock {
  public:
    HostReadLock() = default;
    ~HostReadLock();
    HostReadLock(const HostReadLock&) = delete;
    HostReadLock& operator=(const HostReadLock&) = delete;
    HostResult take(const HostContext& ctx);
    // A shared lock on one file for as long as the view is held (for writers that honour locks).
    HostResult lock_file(std::string_view dos_path);

    // In no-write mode: a journal holds a change a stopped door left unfinished.
    bool unfinished() const { return unfinished_; }

  private:
    std::vector<int> fds_;
    double wait_s_ = 30;
    bool unfinished_ = false;
};

// Settles a journal that a stopped door left behind: undone, or finished after its commit mark.
// Start-up calls it on every node; a transaction's begin() does the same. HOST_OK when there
// was nothing to do or it was settled whole; otherwise the journal stays (HOST_UNFINISHED).
HostResult recover_journal(const HostContext& ctx);

// The size of the outbound record whose first bytes are `head` (at least 24); 0 for fewer bytes.
uint64_t net_record_size(const uint8_t* head, std::size_t n);

namespace host_files {
// Test hook: the lock wait in seconds, overriding the context's (0 or less: the context's).
void set_lock_wait_override(double seconds);
// Test hook: called after each write of a change is made in place, before the next step.
void set_after_write_hook(void (*hook)());
}  // namespace host_files
