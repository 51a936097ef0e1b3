// SPDX-License-Identifier: Apache-2.0
// The host's message text stores: the block store (a 2048-entry block table chaining 512-byte
// blocks, one file per sub and one for all e-mail) and the older one-file-per-text storage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_files.h"
#include "platform/dos_fs.h"

namespace text_store {
inline constexpr int BLOCK_TABLE_ENTRIES = 2048;
inline constexpr int BLOCK_SIZE = 512;
inline constexpr uint8_t TEXT_END = 0x1A;
inline constexpr int MAX_TEXT_BLOCKS = 127;
inline constexpr std::size_t TABLE_BYTES = 2 * BLOCK_TABLE_ENTRIES;
// Block 0 is never given out, so the highest block ends the file here.
inline constexpr int64_t MAX_STORE_BYTES = TABLE_BYTES + int64_t{BLOCK_TABLE_ENTRIES} * BLOCK_SIZE;
inline constexpr int16_t BLOCK_FREE = 0;
inline constexpr int16_t BLOCK_LAST = -1;
// Storage types of MessageRef.
inline constexpr uint8_t STORAGE_FILE = 0;         // msgs_dir + hex location
inline constexpr uint8_t STORAGE_FILE_IN_DIR = 1;  // msgs_dir + store name + '\' + hex location
inline constexpr uint8_t STORAGE_BLOCKS = 2;
// One-file texts are read whole; this only bounds a damaged or foreign file.
inline constexpr int64_t MAX_FILE_TEXT_BYTES = MAX_STORE_BYTES;
static_assert(MAX_STORE_BYTES == 1052672);
static_assert(MAX_TEXT_BLOCKS * BLOCK_SIZE == 65024);
}  // namespace text_store

// Where a text lies; the last 5 bytes (offset 95) of a post or mail header.
struct MessageRef {
    static constexpr std::size_t SIZE = 5;
    uint8_t storage_type = 0;
    uint32_t location = 0;

    static MessageRef from_bytes(const uint8_t* p);
    void to_bytes(uint8_t* p) const;
    bool operator==(const MessageRef&) const = default;
};

// Paths, built on the context's msgs_dir as "%s%s.DAT" and the one-file forms.
std::string block_store_path(const HostContext& ctx, std::string_view store_name);
std::string text_file_path(const HostContext& ctx, std::string_view store_name,
                           const MessageRef& ref);

// Why a block text cannot be read whole. A reader that must not hand on a cut or foreign text
// (the packet build) skips such a text rather than read what the chain seems to hold.
struct TextDamage {
    enum Kind : uint8_t {
        NONE,
        FREE_BLOCK,  // a block of the chain is marked free: the text was freed or is being reused
        PAST_STORE,  // a block of the chain lies beyond the store's table or its file's end
        LOOP,        // the chain runs back into itself
        TOO_LONG,    // more than MAX_TEXT_BLOCKS blocks
        UNREADABLE,  // a block could not be read
    };
    Kind kind = NONE;
    int64_t block = 0;  // the block at fault

    explicit operator bool() const { return kind != NONE; }
};
// One phrase for the log: "block 17 of its chain is free".
std::string describe(const TextDamage& damage);

// A store opened for reading, its block table loaded once, for reading many texts of one sub
// (or of the e-mail store). Texts of storage types 0 and 1 are read through it as well: they need
// only the store name. Must not be kept across a write to the same store.
class TextStore {
  public:
    // Opens the context's msgs_dir + store name + ".DAT" read-only and loads its table. False
    // when the block store cannot be opened; the object still reads one-file texts of that store.
    bool open(const HostContext& ctx, std::string_view store_name);
    bool is_open() const { return file_.is_open(); }
    void close() { file_.close(); }

    // The text that `ref` names; empty when there is none. Never fails loudly. A block text ends
    // before its end byte; a one-file text is the whole file.
    std::string read_text(const MessageRef& ref);

    // Before reading `texts` texts of an open block store: reads the whole store in one read when
    // that costs less than a read per text, and later reads take their blocks from memory. True
    // when the store is now held in memory.
    bool hold_for(int texts);
    // The same text as read_text, as a view: into the held store when the text's blocks follow
    // one another there (no copy), else into `spill`. Valid until the next call, close or open.
    std::string_view text_view(const MessageRef& ref, std::string& spill);

    // text_view for a reader that needs the text whole: a block text whose chain runs into a
    // free block, past the store, back into itself or past MAX_TEXT_BLOCKS blocks gives no text,
    // and `damage` says why (NONE for every other text, an empty one too).
    std::string_view whole_text_view(const MessageRef& ref, std::string& spill, TextDamage& damage);

    const std::array<int16_t, text_store::BLOCK_TABLE_ENTRIES>& table() const { return table_; }

  private:
    // Up to `want` bytes at `offset`, from the held store or the file; the count got.
    std::size_t read_at(int64_t offset, char* to, std::size_t want);
    // The bytes of a chain's blocks up to the end byte: a view into the held store when they
    // follow one another there, else into `spill`. `got` is how many of the blocks' bytes were
    // there to read.
    std::string_view chain_view(const std::array<uint16_t, text_store::MAX_TEXT_BLOCKS>& blocks,
                                int n, std::string& spill, std::size_t& got);

    std::string name_;
    std::string msgs_dir_;
    dos::File file_;
    std::array<int16_t, text_store::BLOCK_TABLE_ENTRIES> table_{};
    std::unique_ptr<char[]> held_;  // the whole store after hold_for, else null
    std::size_t held_bytes_ = 0;
    int64_t length_ = 0;  // the store's length when it was opened
};

// Stores a new text within a change of the host's files (the store is locked until it ends) and
// sets ref.location. A block store made anew keeps the blocks in `reserved` (the first blocks the
// sub's index still names) taken. HOST_REFUSED for a text too long or a store too full.
HostResult write_text(HostTransaction& tx, std::string_view store_name, std::string_view text,
                      MessageRef& ref, bool may_create, const std::vector<uint32_t>& reserved = {});
// Frees a text within a change; refuses (HOST_DAMAGED) when the block table cannot be read whole.
HostResult delete_text(HostTransaction& tx, const MessageRef& ref, std::string_view store_name);

// One-off read: opens the store, loads its table, reads one text, closes.
std::string read_text(const HostContext& ctx, std::string_view store_name, const MessageRef& ref);

// write_text and delete_text as a change of their own, with the results of the forms above
// (write_text: HOST_MISSING or HOST_NO_ACCESS for a store that is missing or cannot be opened or
// made, HOST_REFUSED for a text that does not fit); delete_text logs a failure too.
HostResult write_text(const HostContext& ctx, std::string_view store_name, std::string_view text,
                      MessageRef& ref, bool may_create);
HostResult delete_text(const HostContext& ctx, const MessageRef& ref, std::string_view store_name);

// The blocks of a chain from `first`, in chain order, ending at a number outside 1..2047, at a
// block already seen (a loop) or after MAX_TEXT_BLOCKS blocks. Returns the count.
int text_chain(const std::array<int16_t, text_store::BLOCK_TABLE_ENTRIES>& table, uint32_t first,
               std::array<uint16_t, text_store::MAX_TEXT_BLOCKS>& blocks);

// Frees many texts of one store within a change, leaving what delete_text one after another
// would, with one read and one write of the block table for all the block texts.
HostResult delete_texts(HostTransaction& tx, const std::vector<MessageRef>& refs,
                        std::string_view store_name);
