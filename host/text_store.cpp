// SPDX-License-Identifier: Apache-2.0
// The message text stores: reading, writing and freeing texts in block stores and one-file texts.
#include "host/text_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/le_bytes.h"
#include "platform/event_log.h"

using namespace text_store;

namespace {

using BlockTable = std::array<int16_t, BLOCK_TABLE_ENTRIES>;

int64_t block_offset(int block) {
    return static_cast<int64_t>(TABLE_BYTES) + int64_t{BLOCK_SIZE} * block;
}

// A file shorter than the table (a store just created) has free entries for what it lacks.
// False when the table could not be read at all: it then reads as all free, which a reader
// survives but a writer must not trust, or it would hand out blocks of live texts.
bool load_table(dos::File& f, BlockTable& table) {
    uint8_t raw[TABLE_BYTES] = {};
    long got = f.seek(0) ? f.read(raw, sizeof raw) : -1;
    if (got < 0) std::memset(raw, 0, sizeof raw);
    for (std::size_t i = 0; i < BLOCK_TABLE_ENTRIES; ++i)
        table[i] = static_cast<int16_t>(le::get16(raw, 2 * i));
    return got >= 0;
}

std::string hex_name(uint32_t location) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(location));
    return buf;
}

// The directory that holds the one-file texts of a store, ending in a backslash.
std::string text_file_dir(const std::string& msgs_dir, std::string_view store_name,
                          uint8_t storage_type) {
    std::string dir = msgs_dir;
    if (storage_type == STORAGE_FILE_IN_DIR) {
        dir += store_name;
        dir += '\\';
    }
    return dir;
}

// Highest location named by an existing file in `dir` (0 when none): new texts go above it, so
// the usual case needs a single exclusive create.
uint32_t highest_text_file(const std::string& dir) {
    uint32_t highest = 0;
    for (const dos::FindEntry& e : dos::find_files(dir + "*")) {
        if (e.is_dir || e.name.empty() || e.name.size() > 8) continue;
        uint32_t v = 0;
        bool hex = true;
        for (char c : e.name) {
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) {
                hex = false;
                break;
            }
            v = v * 16 + static_cast<uint32_t>(d);
        }
        if (hex && v > highest) highest = v;
    }
    return highest;
}

std::string text_with_end(std::string_view text) {
    std::string data(text);
    if (data.empty() || static_cast<uint8_t>(data.back()) != TEXT_END)
        data.push_back(static_cast<char>(TEXT_END));
    return data;
}

// Reads the block table through a transaction. False when it cannot be read: a writer must not
// then take it for free, or it would hand out blocks of live texts. `present` is false for a
// store too short to hold a table (one just made).
HostResult load_table(HostTransaction& tx, int h, BlockTable& table, bool& present) {
    uint8_t raw[TABLE_BYTES] = {};
    std::size_t got = 0;
    HostResult r = tx.read(h, 0, raw, sizeof raw, got);
    if (!r.ok()) return r;
    present = got == sizeof raw;
    for (std::size_t i = 0; i < BLOCK_TABLE_ENTRIES; ++i)
        table[i] = static_cast<int16_t>(le::get16(raw, 2 * i));
    return {};
}

HostResult save_table_entries(HostTransaction& tx, int h, const BlockTable& table, int lowest,
                              int highest) {
    // Only the entries that changed: the journal then holds a few bytes, not the whole table.
    uint8_t raw[TABLE_BYTES];
    for (auto i = static_cast<std::size_t>(lowest); i <= static_cast<std::size_t>(highest); ++i)
        le::put16(raw, 2 * i, static_cast<uint16_t>(table[i]));
    return tx.write(h, 2 * lowest, raw + 2 * lowest,
                    static_cast<std::size_t>(2 * (highest - lowest + 1)));
}

HostResult write_block_text(HostTransaction& tx, std::string_view store_name,
                            const std::string& data, MessageRef& ref, bool may_create,
                            const std::vector<uint32_t>& reserved) {
    const std::string path = block_store_path(tx.context(), store_name);
    const std::size_t needed = (data.size() + BLOCK_SIZE - 1) / BLOCK_SIZE;
    if (needed > static_cast<std::size_t>(MAX_TEXT_BLOCKS))
        return HostResult::failure(HOST_REFUSED, path);

    int h = -1;
    HostResult r = tx.open(path, may_create ? HostOpen::create : HostOpen::must_exist, h);
    if (!r.ok()) return r;
    BlockTable table{};
    bool present = false;
    r = load_table(tx, h, table, present);
    if (!r.ok()) return r;
    if (!present) {
        // A store made anew while the sub's index still names texts in it: those first blocks stay
        // taken (each a text of one block), so no old post ever shows a new text.
        for (uint32_t b : reserved)
            if (b >= 1 && b < static_cast<uint32_t>(BLOCK_TABLE_ENTRIES) && table[b] == BLOCK_FREE)
                table[b] = BLOCK_LAST;
    }

    // Lowest free blocks first; a text's blocks may be scattered.
    std::array<int, MAX_TEXT_BLOCKS> taken{};
    std::size_t n = 0;
    for (int b = 1; b < BLOCK_TABLE_ENTRIES && n < needed; ++b)
        if (table[static_cast<std::size_t>(b)] == BLOCK_FREE) taken[n++] = b;
    if (n < needed) return HostResult::failure(HOST_REFUSED, path);

    // Blocks first, runs of adjacent blocks in one write, then the table that makes them
    // reachable; the journal undoes both if the change does not end.
    std::string padded = data;
    padded.resize(needed * BLOCK_SIZE, '\0');
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j + 1 < n && taken[j + 1] == taken[j] + 1) ++j;
        const std::size_t bytes = (j - i + 1) * BLOCK_SIZE;
        r = tx.write_unnamed(h, block_offset(taken[i]), padded.data() + i * BLOCK_SIZE, bytes);
        if (!r.ok()) return r;
        i = j + 1;
    }
    for (std::size_t i = 0; i < n; ++i)
        table[static_cast<std::size_t>(taken[i])] =
            static_cast<int16_t>(i + 1 < n ? taken[i + 1] : BLOCK_LAST);
    int lowest = taken[0], highest = taken[n - 1];
    if (!present) {
        lowest = 0;
        highest = BLOCK_TABLE_ENTRIES - 1;
    }
    r = save_table_entries(tx, h, table, lowest, highest);
    if (!r.ok()) return r;
    ref.location = static_cast<uint32_t>(taken[0]);
    return {};
}

// A one-file text: a new file named by the next free number, made inside the change, so that a
// change rolled back leaves no file behind.
HostResult write_file_text(HostTransaction& tx, std::string_view store_name,
                           const std::string& data, MessageRef& ref, bool may_create) {
    const HostContext& ctx = tx.context();
    const bool no_write = ctx.no_write;
    const std::string dir = text_file_dir(ctx.msgs_dir, store_name, ref.storage_type);
    const bool own_dir = ref.storage_type == STORAGE_FILE_IN_DIR;
    if (!dos::dir_exists(dir)) {
        if (!own_dir || !may_create) return HostResult::failure(HOST_MISSING, dir, ENOENT);
        if (no_write) {
            ref.location = 1;
            return {};
        }
        if (dos::make_dir(dir.substr(0, dir.size() - 1)) != 0)
            return HostResult::failure(HOST_MISSING, dir, errno);
    }

    uint32_t location = highest_text_file(dir) + 1;
    if (location == 0) location = 1;
    // A name may be taken between the listing and the create; move on to the next one.
    constexpr int MAX_TRIES = 1000;
    for (int attempt = 0; attempt < MAX_TRIES;
         ++attempt, location = location + 1 ? location + 1 : 1) {
        const std::string path = dir + hex_name(location);
        if (dos::file_exists(path) || dos::dir_exists(path)) continue;
        if (no_write) {
            ref.location = location;
            return {};
        }
        const HostResult r = tx.create_file(path, data);
        if (!r.ok() && r.sys_errno == EEXIST) continue;
        if (!r.ok()) return r;
        ref.location = location;
        return {};
    }
    return HostResult::failure(HOST_REFUSED, dir);
}

std::string read_file_text(const std::string& msgs_dir, std::string_view store_name,
                           const MessageRef& ref) {
    dos::File f;
    if (!f.open(text_file_dir(msgs_dir, store_name, ref.storage_type) + hex_name(ref.location),
                dos::OpenMode::read_only))
        return {};
    std::string text;
    (void)dos::read_whole(f, text, static_cast<std::size_t>(MAX_FILE_TEXT_BYTES));
    return text;
}

}  // namespace

MessageRef MessageRef::from_bytes(const uint8_t* p) {
    MessageRef r;
    r.storage_type = p[0];
    r.location = le::get32(p, 1);
    return r;
}

void MessageRef::to_bytes(uint8_t* p) const {
    p[0] = storage_type;
    le::put32(p, 1, location);
}

std::string block_store_path(const HostContext& ctx, std::string_view store_name) {
    std::string path = ctx.msgs_dir;
    path += store_name;
    path += ".DAT";
    return path;
}

std::string text_file_path(const HostContext& ctx, std::string_view store_name,
                           const MessageRef& ref) {
    return text_file_dir(ctx.msgs_dir, store_name, ref.storage_type) + hex_name(ref.location);
}

std::string describe(const TextDamage& damage) {
    const auto block = static_cast<long long>(damage.block);
    char buf[96];
    switch (damage.kind) {
        case TextDamage::NONE:
            return "whole";
        case TextDamage::FREE_BLOCK:
            std::snprintf(buf, sizeof buf, "block %lld of its chain is free", block);
            break;
        case TextDamage::PAST_STORE:
            std::snprintf(buf, sizeof buf, "its chain runs to block %lld, past the store", block);
            break;
        case TextDamage::LOOP:
            std::snprintf(buf, sizeof buf, "its chain runs back into block %lld", block);
            break;
        case TextDamage::TOO_LONG:
            std::snprintf(buf, sizeof buf, "its chain runs past %d blocks", MAX_TEXT_BLOCKS);
            break;
        case TextDamage::UNREADABLE:
            std::snprintf(buf, sizeof buf, "its blocks from %lld cannot be read", block);
            break;
    }
    return buf;
}

int text_chain(const BlockTable& table, uint32_t first,
               std::array<uint16_t, MAX_TEXT_BLOCKS>& blocks) {
    // A loop in a chain of a few blocks, the usual text, is found among the blocks taken: clearing
    // a set of every block would cost more than that walk. Longer chains switch to the set.
    constexpr int FEW_BLOCKS = 8;
    std::array<uint64_t, BLOCK_TABLE_ENTRIES / 64> seen;  // cleared when the chain gets long
    const auto mark = [&seen](std::size_t block) {
        seen[block / 64] |= uint64_t{1} << (block % 64);
    };
    const auto taken = [&](std::size_t block, int count) {
        if (count <= FEW_BLOCKS) {
            for (int i = 0; i < count; ++i)
                if (blocks[static_cast<std::size_t>(i)] == block) return true;
            return false;
        }
        return (seen[block / 64] >> (block % 64) & 1) != 0;
    };
    int count = 0;
    int64_t b = first;
    while (b >= 1 && b < BLOCK_TABLE_ENTRIES && count < MAX_TEXT_BLOCKS &&
           !taken(static_cast<std::size_t>(b), count)) {
        blocks[static_cast<std::size_t>(count++)] = static_cast<uint16_t>(b);
        if (count == FEW_BLOCKS + 1) {
            seen.fill(0);
            for (int i = 0; i < count; ++i) mark(blocks[static_cast<std::size_t>(i)]);
        } else if (count > FEW_BLOCKS + 1) {
            mark(static_cast<std::size_t>(b));
        }
        b = table[static_cast<std::size_t>(b)];
    }
    return count;
}

bool TextStore::open(const HostContext& ctx, std::string_view store_name) {
    name_ = store_name;
    msgs_dir_ = ctx.msgs_dir;
    table_.fill(BLOCK_FREE);
    held_.reset();
    held_bytes_ = 0;
    length_ = 0;
    if (!file_.open(block_store_path(ctx, store_name), dos::OpenMode::read_only)) return false;
    load_table(file_, table_);
    length_ = std::max<int64_t>(file_.length(), 0);
    return true;
}

bool TextStore::hold_for(int texts) {
    if (held_) return true;
    if (!file_.is_open() || texts <= 0) return false;
    const int64_t length = std::min(file_.length(), MAX_STORE_BYTES);
    // A read of its own (a seek, a read and their copies) costs about what copying this many
    // bytes of a held store does.
    constexpr int64_t HOLD_BYTES_PER_TEXT = 16 * 1024;
    if (length <= 0 || length > int64_t{texts} * HOLD_BYTES_PER_TEXT) return false;
    auto bytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(length));
    const long got = file_.seek(0) ? file_.read(bytes.get(), static_cast<std::size_t>(length)) : -1;
    if (got < 0) return false;
    held_ = std::move(bytes);
    held_bytes_ = static_cast<std::size_t>(got);
    return true;
}

std::size_t TextStore::read_at(int64_t offset, char* to, std::size_t want) {
    if (held_) {
        if (offset < 0 || static_cast<uint64_t>(offset) >= held_bytes_) return 0;
        const std::size_t got = std::min(want, held_bytes_ - static_cast<std::size_t>(offset));
        std::memcpy(to, held_.get() + offset, got);
        return got;
    }
    const long r = file_.seek(offset) ? file_.read(to, want) : -1;
    return r > 0 ? static_cast<std::size_t>(r) : 0;
}

std::string_view TextStore::chain_view(const std::array<uint16_t, MAX_TEXT_BLOCKS>& blocks, int n,
                                       std::string& spill, std::size_t& got) {
    got = 0;
    // Only the last block may hold the end byte; without one every byte read is text.
    const auto cut_at_end = [](const char* data, std::size_t last_start, std::size_t bytes) {
        const void* end = std::memchr(data + last_start, TEXT_END, bytes - last_start);
        return end ? static_cast<std::size_t>(static_cast<const char*>(end) - data) : bytes;
    };

    int runs = 1;
    for (std::size_t i = 1; i < static_cast<std::size_t>(n); ++i)
        runs += blocks[i] != blocks[i - 1] + 1;
    if (held_ && runs == 1) {
        // The usual text, one run of blocks in a held store: the view needs no copy.
        const auto offset = static_cast<uint64_t>(block_offset(blocks[0]));
        if (offset >= held_bytes_) return {};
        const char* data = held_.get() + offset;
        got = std::min(static_cast<std::size_t>(n) * BLOCK_SIZE,
                       held_bytes_ - static_cast<std::size_t>(offset));
        const std::size_t last_start = std::min(got, static_cast<std::size_t>(n - 1) * BLOCK_SIZE);
        return {data, cut_at_end(data, last_start, got)};
    }

    spill.resize(static_cast<std::size_t>(n) * BLOCK_SIZE);
    std::size_t last_start = 0;  // where the chain's last block begins among the bytes read
    const auto block = [&](int k) { return blocks[static_cast<std::size_t>(k)]; };
    for (int i = 0; i < n;) {
        int j = i;
        while (j + 1 < n && block(j + 1) == block(j) + 1) ++j;
        const std::size_t want = static_cast<std::size_t>(j - i + 1) * BLOCK_SIZE;
        const std::size_t run_got = read_at(block_offset(block(i)), spill.data() + got, want);
        if (j == n - 1)
            last_start = got + std::min(run_got, static_cast<std::size_t>(n - 1 - i) * BLOCK_SIZE);
        got += run_got;
        i = j + 1;
    }
    spill.resize(cut_at_end(spill.data(), last_start, got));
    return spill;
}

std::string_view TextStore::text_view(const MessageRef& ref, std::string& spill) {
    if (ref.storage_type == STORAGE_FILE || ref.storage_type == STORAGE_FILE_IN_DIR) {
        spill = read_file_text(msgs_dir_, name_, ref);
        return spill;
    }
    if (ref.storage_type != STORAGE_BLOCKS || !file_.is_open()) return {};

    std::array<uint16_t, MAX_TEXT_BLOCKS> blocks;  // text_chain fills what it counts
    const int n = text_chain(table_, ref.location, blocks);
    if (n == 0) return {};
    std::size_t got = 0;
    return chain_view(blocks, n, spill, got);
}

std::string_view TextStore::whole_text_view(const MessageRef& ref, std::string& spill,
                                            TextDamage& damage) {
    damage = {};
    // Location 0 is no text at all, not a damaged one.
    if (ref.storage_type != STORAGE_BLOCKS || !file_.is_open() || ref.location == 0)
        return text_view(ref, spill);

    const int64_t length = held_ ? static_cast<int64_t>(held_bytes_) : length_;
    const auto fault = [&damage](TextDamage::Kind kind, int64_t block) {
        damage = {kind, block};
        return std::string_view();
    };
    std::array<uint16_t, MAX_TEXT_BLOCKS> blocks;  // filled up to n
    std::array<uint64_t, BLOCK_TABLE_ENTRIES / 64> seen{};
    int n = 0;
    int64_t b = ref.location;
    for (;;) {
        if (b < 1 || b >= BLOCK_TABLE_ENTRIES || block_offset(static_cast<int>(b)) >= length)
            return fault(TextDamage::PAST_STORE, b);
        const auto i = static_cast<std::size_t>(b);
        if (n == MAX_TEXT_BLOCKS) return fault(TextDamage::TOO_LONG, b);
        if ((seen[i / 64] >> (i % 64) & 1) != 0) return fault(TextDamage::LOOP, b);
        if (table_[i] == BLOCK_FREE) return fault(TextDamage::FREE_BLOCK, b);
        seen[i / 64] |= uint64_t{1} << (i % 64);
        blocks[static_cast<std::size_t>(n++)] = static_cast<uint16_t>(b);
        const int16_t next = table_[i];
        if (next == BLOCK_LAST) break;
        // A block the file holds only in part can end a text, never lie inside one.
        if (block_offset(static_cast<int>(b)) + BLOCK_SIZE > length)
            return fault(TextDamage::PAST_STORE, b);
        b = next;
    }

    std::size_t got = 0;
    const std::string_view text = chain_view(blocks, n, spill, got);
    const int last = blocks[static_cast<std::size_t>(n - 1)];
    const int64_t last_bytes = std::min<int64_t>(BLOCK_SIZE, length - block_offset(last));
    const auto expected = static_cast<std::size_t>(int64_t{n - 1} * BLOCK_SIZE + last_bytes);
    if (got != expected) return fault(TextDamage::UNREADABLE, blocks[0]);
    // A last block cut short by the file's end is whole only when its end byte is there.
    if (last_bytes < BLOCK_SIZE && text.size() == got) return fault(TextDamage::PAST_STORE, last);
    return text;
}

std::string TextStore::read_text(const MessageRef& ref) {
    std::string spill;
    const std::string_view text = text_view(ref, spill);
    if (text.data() == spill.data()) return spill;
    return std::string(text);
}

std::string read_text(const HostContext& ctx, std::string_view store_name, const MessageRef& ref) {
    TextStore store;
    store.open(ctx, store_name);
    return store.read_text(ref);
}

HostResult write_text(HostTransaction& tx, std::string_view store_name, std::string_view text,
                      MessageRef& ref, bool may_create, const std::vector<uint32_t>& reserved) {
    const std::string data = text_with_end(text);
    switch (ref.storage_type) {
        case STORAGE_BLOCKS:
            return write_block_text(tx, store_name, data, ref, may_create, reserved);
        case STORAGE_FILE:
        case STORAGE_FILE_IN_DIR:
            return write_file_text(tx, store_name, data, ref, may_create);
        // A header must not name a text that was never stored.
        default:
            return HostResult::failure(HOST_REFUSED, block_store_path(tx.context(), store_name));
    }
}

HostResult delete_text(HostTransaction& tx, const MessageRef& ref, std::string_view store_name) {
    if (tx.no_write()) return {};
    // Removed when the change commits: a change rolled back keeps the text its post names.
    if (ref.storage_type == STORAGE_FILE || ref.storage_type == STORAGE_FILE_IN_DIR)
        return tx.remove_file(text_file_dir(tx.context().msgs_dir, store_name, ref.storage_type) +
                              hex_name(ref.location));
    if (ref.storage_type != STORAGE_BLOCKS) return {};
    const std::string path = block_store_path(tx.context(), store_name);
    // The store is usually open in the change already (the new post's text went into it), and
    // opening it again names the same handle without looking the path up.
    int h = -1;
    HostResult r = tx.open(path, HostOpen::must_exist, h);
    if (r.code == HOST_MISSING) return {};  // no store, no blocks to free
    if (!r.ok()) return r;
    BlockTable table{};
    bool present = false;
    r = load_table(tx, h, table, present);
    if (!r.ok()) return r;
    // A table that could not be read refused above: freeing by it would free other texts. A
    // store shorter than its table (one just made) has free entries for what it lacks, and only
    // the chain's own entries are written back.
    (void)present;
    // The same bounded walk as reading, so a looped or overlong chain frees only what a reader
    // would have taken as the text.
    std::array<uint16_t, MAX_TEXT_BLOCKS> blocks{};
    const int n = text_chain(table, ref.location, blocks);
    if (n == 0) return {};
    int lowest = BLOCK_TABLE_ENTRIES, highest = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        table[blocks[i]] = BLOCK_FREE;
        lowest = std::min<int>(lowest, blocks[i]);
        highest = std::max<int>(highest, blocks[i]);
    }
    return save_table_entries(tx, h, table, lowest, highest);
}

HostResult write_text(const HostContext& ctx, std::string_view store_name, std::string_view text,
                      MessageRef& ref, bool may_create) {
    HostTransaction tx(ctx);
    HostResult r = tx.begin();
    if (r.ok()) r = write_text(tx, store_name, text, ref, may_create);
    if (r.ok()) r = tx.commit();
    return r;
}

HostResult delete_text(const HostContext& ctx, const MessageRef& ref, std::string_view store_name) {
    HostTransaction tx(ctx);
    HostResult r = tx.begin();
    if (r.ok()) r = delete_text(tx, ref, store_name);
    if (r.ok()) r = tx.commit();
    if (!r.ok()) event_log::write("cannot free a text: " + describe(r));
    return r;
}

HostResult delete_texts(HostTransaction& tx, const std::vector<MessageRef>& refs,
                        std::string_view store_name) {
    if (tx.no_write()) return {};
    std::vector<MessageRef> blocks_refs;
    for (const MessageRef& ref : refs) {
        if (ref.storage_type == STORAGE_BLOCKS) {
            blocks_refs.push_back(ref);
        } else {
            HostResult r = delete_text(tx, ref, store_name);
            if (!r.ok()) return r;
        }
    }
    if (blocks_refs.empty()) return {};
    const std::string path = block_store_path(tx.context(), store_name);
    if (!dos::file_exists(path)) return {};  // no store, no blocks to free
    int h = -1;
    HostResult r = tx.open(path, HostOpen::must_exist, h);
    if (!r.ok()) return r;
    BlockTable table{};
    bool present = false;
    r = load_table(tx, h, table, present);
    if (!r.ok()) return r;
    (void)present;  // as in delete_text
    // Each chain is walked on the table as the chains before it left it, as one delete_text after
    // another would; the table is written once, over the span of what changed.
    int lowest = BLOCK_TABLE_ENTRIES, highest = 0;
    std::array<uint16_t, MAX_TEXT_BLOCKS> blocks{};
    for (const MessageRef& ref : blocks_refs) {
        const int n = text_chain(table, ref.location, blocks);
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            table[blocks[i]] = BLOCK_FREE;
            lowest = std::min<int>(lowest, blocks[i]);
            highest = std::max<int>(highest, blocks[i]);
        }
    }
    if (highest < lowest) return {};
    return save_table_entries(tx, h, table, lowest, highest);
}
