// SPDX-License-Identifier: Apache-2.0
// The door's rollback journal: its format, and the recovery of a change a stopped door left.
//
// A change is written to the journal in batches before the files are touched: a header with the
// change's random nonce, then entries, each summed with the nonce, each batch closed by a
// batch end and synced before the first write it covers. An entry names its file relative to one
// of the BBS's directories, with the file's device and inode, and keeps the old bytes it
// overwrites and a sum per piece of the new bytes, so that an undo puts old bytes back only where
// the stopped door's own bytes still stand. Once every in-place write is on the disk, a commit
// mark follows, with the outbound records and removals still to do: a journal with that mark is
// finished forwards, never undone. An empty journal holds no change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_files.h"

namespace journal {

enum Kind : uint8_t {
    BYTES = 1,      // bytes written in place (or past the end) of a file
    CUT = 2,        // a file cut to `offset`: the old tail kept
    APPEND = 3,     // an outbound record, the whole of it, appended after the commit mark
    CREATE = 4,     // a file the change made: taken back when it still holds the change's bytes
    REMOVE = 5,     // a file removed after the commit mark
    COMMIT = 6,     // closes the last batch: every in-place write of the change is on the disk
    BATCH_END = 7,  // closes a batch of entries written (and synced) together
    BATCH = 8,   // opens a batch: its length, so a batch that does not add up can be stepped over
    SYNCED = 9,  // written after a batch is synced: a batch before it that fails is damage
};

// The directories an entry's file name is relative to.
enum Root : uint8_t { DATA = 0, MSGS = 1, DOOR = 2, START = 3, ROOTS = 4 };

struct Roots {
    std::string dir[ROOTS];  // absolute, ending in '/'; empty: none
    static Roots of(const HostContext& ctx, const std::string& journal_path);
    // The root and the name inside it of an absolute path; false when it lies in none.
    bool place(const std::string& path, uint8_t& root, std::string& name) const;
    // The absolute path of a name in a root; empty when the name would leave its root.
    std::string path_of(uint8_t root, const std::string& name) const;
};

// Pieces of this size (at offsets that are multiples of it) are summed one by one, so that a
// write torn at a page boundary is told piece by piece.
inline constexpr int64_t PIECE = 512;

struct Entry {
    uint8_t kind = BYTES;
    uint8_t root = DATA;
    bool unnamed = false;  // BYTES: the old bytes mean nothing (free space): only growth counts
    std::string name;
    uint64_t dev = 0, ino = 0;
    int64_t offset = 0;
    int64_t old_length = 0;  // the file's length before the bytes were written (CUT: before it)
    uint64_t write_len = 0;
    std::string old_bytes;       // BYTES: what stood in [offset, old_length); CUT: the tail
    std::vector<uint64_t> sums;  // BYTES, CREATE: one per piece of the new bytes
    std::string data;            // APPEND: the record
};

// The pieces of [offset, offset + n), split also at `split` (a file's old end).
void for_each_piece(int64_t offset, int64_t n, int64_t split,
                    const std::function<void(int64_t from, int64_t to)>& each);
std::vector<uint64_t> piece_sums(int64_t offset, const std::string& data, int64_t split);

inline constexpr std::size_t HEADER_SIZE = 32;
std::string encode_header(uint64_t nonce);
std::string encode(const Entry& e, uint64_t nonce);
// A whole batch, opened and closed (`close`: BATCH_END or COMMIT).
std::string encode_batch(const std::vector<Entry>& entries, uint8_t close, uint64_t nonce);
// The mark that the batch starting at `batch_at` is on the disk.
std::string encode_synced(int64_t batch_at, uint64_t nonce);

struct Parsed {
    enum State { EMPTY, HOLDS, DAMAGED } state = EMPTY;
    std::vector<Entry> entries;  // of the batches that were closed
    bool committed = false;
    std::string why;  // DAMAGED: where and what
};
// An unsynced last batch (cut short or torn by a power cut) was never acted on: it is dropped.
// A batch that does not add up but is followed by its synced mark or by another batch is damage.
Parsed parse(const std::string& bytes);

// Undoes (or, after a commit mark, finishes) the entries, the caller holding the journal's lock
// exclusively. `files` gives an open, locked descriptor for an entry (the change's own, when it
// rolls itself back), or -1 to have the entry's file opened and locked here. HOST_OK when the
// whole of it is done; otherwise nothing more is tried and the journal must stay.
HostResult settle(const std::vector<Entry>& entries, bool committed, const Roots& roots,
                  double wait_s, const std::function<int(const Entry&)>& files);

}  // namespace journal

// The journal of the BBS whose directory is `bbs_dir` (absolute, ending in '/'). It lies beside
// corvidex.usr, the one file of the door that every node of the BBS must share: where nodes start
// in directories of their own, corvidex.usr there is a link to the one file, and the journal goes
// beside that file, so that every node (and bbscheck) locks and rolls back the same journal.
// Without corvidex.usr (a new BBS) it is `bbs_dir`'s own, where the first save makes the file.
std::string journal_path_for(const std::string& bbs_dir);
