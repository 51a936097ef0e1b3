// SPDX-License-Identifier: Apache-2.0
// A reader that needs texts whole (the packet build) gets a block text only when its chain is
// sound; a chain into a free block, past the store, back into itself or too long gives no text
// and the cause, read from the file and from a held store alike.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/le_bytes.h"
#include "host/text_store.h"
#include "tests/host/store_fixture.h"
#include "tests/support/door_host_wrappers.h"

namespace fs = std::filesystem;
using namespace text_store;

namespace {

class WholeTextTest : public ScratchStoreTest {};

struct WholeCase {
    const char* name;
    uint32_t first;
    TextDamage::Kind kind;
    int64_t block;     // the block named at fault
    std::string text;  // the text read when sound
};

TEST_F(WholeTextTest, SoundChainsAreReadAndDamagedOnesNamed) {
    // 200 blocks; block b holds the letter 'A' + b % 26, so a text shows which blocks it took.
    constexpr int LAST = 200;
    std::string bytes(TABLE_BYTES + BLOCK_SIZE * (LAST + 1), '\0');
    for (int b = 1; b <= LAST; ++b)
        bytes.replace(TABLE_BYTES + BLOCK_SIZE * b, BLOCK_SIZE,
                      std::string(BLOCK_SIZE, static_cast<char>('A' + b % 26)));
    std::map<int, int16_t> table = {
        {5, 9},   {9, 6},     {6, -1},  // sound, out of order
        {1, 2},                         // into block 2, which is free
        {20, 21}, {21, 20},             // a loop
        {30, 31}, {31, 2048},           // a link past the table
        {40, 41}, {41, -1},             // sound
    };
    // 128 blocks in one chain: one more than a text may have.
    for (int b = 70; b < 70 + MAX_TEXT_BLOCKS; ++b) table[b] = static_cast<int16_t>(b + 1);
    table[70 + MAX_TEXT_BLOCKS] = -1;
    bytes.replace(TABLE_BYTES + BLOCK_SIZE * 41, 5, "end\x1A!");
    for (const auto& [i, v] : table)
        le::put16(reinterpret_cast<uint8_t*>(bytes.data()), 2 * i, static_cast<uint16_t>(v));
    const std::string path = (root_ / "MSGS" / "GENERAL.DAT").string();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    const std::string f(BLOCK_SIZE, 'F'), j(BLOCK_SIZE, 'J'), g(BLOCK_SIZE, 'G'),
        o(BLOCK_SIZE, 'O');
    const WholeCase cases[] = {
        {"sound, out of order", 5, TextDamage::NONE, 0, f + j + g},
        {"end byte in the last block", 40, TextDamage::NONE, 0, o + "end"},
        {"no text", 0, TextDamage::NONE, 0, ""},
        {"into a free block", 1, TextDamage::FREE_BLOCK, 2, ""},
        {"starts on a free block", 3, TextDamage::FREE_BLOCK, 3, ""},
        {"a loop", 20, TextDamage::LOOP, 20, ""},
        {"a link past the table", 30, TextDamage::PAST_STORE, 2048, ""},
        {"a location past the table", 5000, TextDamage::PAST_STORE, 5000, ""},
        {"too long", 70, TextDamage::TOO_LONG, 70 + MAX_TEXT_BLOCKS, ""},
    };
    for (const bool held : {false, true}) {
        TextStore store;
        ASSERT_TRUE(open_text_store(door, store, "GENERAL"));
        if (held) {
            ASSERT_TRUE(store.hold_for(1000));
        }
        for (const WholeCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (held ? ", held" : ", from the file"));
            std::string spill;
            TextDamage damage;
            const std::string text(store.whole_text_view({STORAGE_BLOCKS, c.first}, spill, damage));
            EXPECT_EQ(damage.kind, c.kind);
            if (c.kind != TextDamage::NONE) {
                EXPECT_EQ(damage.block, c.block);
            }
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST_F(WholeTextTest, AStoreCutShortKeepsOnlyTextsItHoldsWhole) {
    std::string bytes(TABLE_BYTES, '\0');
    bytes.append(BLOCK_SIZE * 4, 'x');
    const std::map<int, int16_t> table = {{1, 3}, {3, -1}, {2, -1}};
    for (const auto& [i, v] : table)
        le::put16(reinterpret_cast<uint8_t*>(bytes.data()), 2 * i, static_cast<uint16_t>(v));
    bytes.replace(TABLE_BYTES + BLOCK_SIZE * 3, 4, "ok\x1A.");
    const std::string path = (root_ / "MSGS" / "GENERAL.DAT").string();
    for (const auto& [cut_at, kind] :
         std::map<std::size_t, TextDamage::Kind>{{0, TextDamage::NONE},
                                                 // inside the last block, after its end byte
                                                 {3, TextDamage::NONE},
                                                 // inside the last block, before its end byte
                                                 {1, TextDamage::PAST_STORE}}) {
        SCOPED_TRACE(cut_at);
        std::string file = bytes;
        if (cut_at > 0) file.resize(TABLE_BYTES + BLOCK_SIZE * 3 + cut_at);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(file.data(), static_cast<std::streamsize>(file.size()));
        TextStore store;
        ASSERT_TRUE(open_text_store(door, store, "GENERAL"));
        std::string spill;
        TextDamage damage;
        const std::string text(store.whole_text_view({STORAGE_BLOCKS, 1}, spill, damage));
        EXPECT_EQ(damage.kind, kind);
        EXPECT_EQ(text, kind == TextDamage::NONE ? std::string(BLOCK_SIZE, 'x') + "ok" : "");
    }
    // A file that ends inside a block the chain goes on from: block 2 is whole, block 3 is not.
    std::string file = bytes;
    le::put16(reinterpret_cast<uint8_t*>(file.data()), 2 * 3, 2);
    file.resize(TABLE_BYTES + BLOCK_SIZE * 3 + 10);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
    TextStore store;
    ASSERT_TRUE(open_text_store(door, store, "GENERAL"));
    std::string spill;
    TextDamage damage;
    EXPECT_TRUE(store.whole_text_view({STORAGE_BLOCKS, 1}, spill, damage).empty());
    EXPECT_EQ(damage.kind, TextDamage::PAST_STORE);
    EXPECT_EQ(damage.block, 3);
}

}  // namespace
