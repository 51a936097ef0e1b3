// SPDX-License-Identifier: Apache-2.0
// A text store held in memory for a packet build reads every text exactly as reads from the file
// do: scattered and out-of-order chains, end bytes, damaged chains and a file that ends early.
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

class HeldStoreTest : public ScratchStoreTest {};

TEST_F(HeldStoreTest, ReadsEveryTextAsTheFileDoes) {
    std::string end_early(BLOCK_SIZE, 'e');
    end_early[7] = static_cast<char>(TEXT_END);  // not the last block: stays text
    const std::map<int, int16_t> table = {
        {1, 2},   {2, 3},     {3, -1},   // one run
        {5, 9},   {9, 6},     {6, -1},   // out of order
        {10, 11}, {11, -1},              // end byte in the last block
        {12, 13}, {13, -1},              // end byte in the first block only
        {20, 21}, {21, 20},              // a loop
        {30, 31}, {31, 2048},            // a bad link
        {40, 41}, {41, 42},   {42, -1},  // runs past the end of the file
        {50, 51}, {51, -1},              // wholly past the end of the file
    };
    make_store(table, 45, {{11, "last\x1Arest"}, {12, end_early}});
    // The file ends inside block 41.
    fs::resize_file(root_ / "MSGS" / "GENERAL.DAT", TABLE_BYTES + BLOCK_SIZE * 41 + 100);

    const uint32_t firsts[] = {1, 5, 10, 12, 20, 30, 40, 50, 0, 2048, 7};
    TextStore from_file, held;
    ASSERT_TRUE(open_text_store(door, from_file, "GENERAL"));
    ASSERT_TRUE(open_text_store(door, held, "GENERAL"));
    ASSERT_TRUE(held.hold_for(static_cast<int>(std::size(firsts))));
    for (uint32_t first : firsts) {
        const MessageRef ref{STORAGE_BLOCKS, first};
        const std::string want = from_file.read_text(ref);
        std::string spill;
        EXPECT_EQ(held.text_view(ref, spill), want) << first;
        EXPECT_EQ(held.read_text(ref), want) << first;
        EXPECT_EQ(from_file.text_view(ref, spill), want) << first;
    }
    EXPECT_EQ(from_file.read_text({STORAGE_BLOCKS, 10}),
              std::string(BLOCK_SIZE, 'A' + 10) + "last");
    EXPECT_EQ(from_file.read_text({STORAGE_BLOCKS, 40}).size(), BLOCK_SIZE + 100u);
}

}  // namespace
