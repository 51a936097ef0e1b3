// SPDX-License-Identifier: Apache-2.0
// Fuzzes the message text store over arbitrary store bytes: reading (leniently and whole) and
// freeing a text through any table, then storing a new text into what is left and reading it back.
//
// Input: byte 0 the storage type (low 2 bits), bytes 1-4 the location, byte 5 the length of the
// text to store afterwards (in 64-byte steps), the rest the store file (or the one-file text).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_bbs.h"
#include "host/le_bytes.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"

using namespace text_store;

namespace {

constexpr const char* STORE = "FUZZ";
constexpr const char* STORE_FILE = "MSGS/FUZZ.DAT";

std::array<int16_t, BLOCK_TABLE_ENTRIES> table_of_file(const HostContext& ctx) {
    TextStore store;
    store.open(ctx, STORE);
    return store.table();
}

// Text without the end byte, so that reading it back must give it exactly.
std::string new_text(std::size_t length) {
    std::string t;
    for (std::size_t i = 0; t.size() < length; ++i)
        t += "Line " + std::to_string(i) + " of the fuzz reply\r\n";
    t.resize(length);
    return t;
}

void check_block_store(const HostContext& ctx, const uint8_t* data, std::size_t size,
                       const MessageRef& ref, std::size_t new_length) {
    fuzz::put_file(STORE_FILE, data, size);
    const auto before = table_of_file(ctx);

    std::array<uint16_t, MAX_TEXT_BLOCKS> chain{};
    const int n = text_chain(before, ref.location, chain);
    if (n < 0 || n > MAX_TEXT_BLOCKS) fuzz::fail("chain longer than a text may be");

    const std::string text = read_text(ctx, STORE, ref);
    if (text.size() > static_cast<std::size_t>(n) * BLOCK_SIZE)
        fuzz::fail("text longer than its chain");

    // A text read whole is the text the lenient read gives; a damaged one gives nothing at all.
    {
        TextStore store;
        store.open(ctx, STORE);
        std::string spill;
        TextDamage damage;
        const std::string_view whole = store.whole_text_view(ref, spill, damage);
        if (damage ? !whole.empty() : whole != text)
            fuzz::fail("a text read whole differs from the lenient read");
    }

    (void)delete_text(ctx, ref, STORE);
    const auto after = table_of_file(ctx);
    // Exactly the chain a reader would take is freed; every other entry stays.
    std::array<bool, BLOCK_TABLE_ENTRIES> in_chain{};
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) in_chain[chain[i]] = true;
    if (size >= TABLE_BYTES || n > 0) {
        for (std::size_t b = 0; b < BLOCK_TABLE_ENTRIES; ++b) {
            const int16_t want = in_chain[b] ? BLOCK_FREE : before[b];
            if (after[b] != want) fuzz::fail("delete_text changed an entry outside the chain");
        }
    }

    // A new text goes into free blocks only and reads back exactly; a refusal changes nothing.
    const std::string add = new_text(new_length);
    MessageRef added{STORAGE_BLOCKS, 0};
    const HostResult written = write_text(ctx, STORE, add, added, true);
    const auto final_table = table_of_file(ctx);
    if (written.ok()) {
        if (read_text(ctx, STORE, added) != add) fuzz::fail("a stored text does not read back");
        std::array<uint16_t, MAX_TEXT_BLOCKS> blocks{};
        const int m = text_chain(final_table, added.location, blocks);
        for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i)
            if (after[blocks[i]] != BLOCK_FREE) fuzz::fail("write_text took a block in use");
    } else if (final_table != after) {
        fuzz::fail("a refused write changed the table");
    }
}

void check_file_text(const HostContext& ctx, const uint8_t* data, std::size_t size,
                     const MessageRef& ref) {
    std::string rel = text_file_path(ctx, STORE, ref);
    for (char& c : rel)
        if (c == '\\') c = '/';
    if (ref.storage_type == STORAGE_FILE_IN_DIR) {
        std::string dir = ctx.msgs_dir + STORE;
        for (char& c : dir)
            if (c == '\\') c = '/';
        (void)dos::make_dir(dir);  // there already after the first input
    }
    fuzz::put_file(rel, data, size);
    const std::string text = read_text(ctx, STORE, ref);
    if (text != std::string(reinterpret_cast<const char*>(data), size))
        fuzz::fail("a one-file text reads differently");
    (void)delete_text(ctx, ref, STORE);
    if (dos::file_exists(text_file_path(ctx, STORE, ref)))
        fuzz::fail("delete_text left a one-file text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const HostContext& ctx = fuzz::scratch_context();
    MessageRef ref;
    ref.storage_type = data[0] & 3;
    ref.location = le::get32(data, 1);
    const std::size_t new_length = 1 + static_cast<std::size_t>(data[5]) * 64;
    if (ref.storage_type == STORAGE_BLOCKS) {
        check_block_store(ctx, data + 6, size - 6, ref, new_length);
    } else if (ref.storage_type == 3) {
        // A storage type the door does not know: nothing is read and nothing is written.
        if (!read_text(ctx, STORE, MessageRef{200, ref.location}).empty())
            fuzz::fail("unknown type read");
        MessageRef unknown{200, ref.location};
        if (write_text(ctx, STORE, "x", unknown, true).ok()) fuzz::fail("unknown type written");
    } else {
        ref.location %= 0x10000;  // names of up to four hex digits keep the scratch directory small
        check_file_text(ctx, data + 6, size - 6, ref);
    }
    return 0;
}
