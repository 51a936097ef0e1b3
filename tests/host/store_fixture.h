// SPDX-License-Identifier: Apache-2.0
// A test fixture: a scratch BBS directory whose MSGS/ the door's configuration names, current
// for the test, and a GENERAL.DAT text store made to order in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/door_state.h"
#include "host/le_bytes.h"
#include "host/text_store.h"

class ScratchStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/textstore_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        std::filesystem::create_directory(root_ / "MSGS");
        le::put_text(door.host_config.bytes.data(), config_dat::MSGS_DIR, config_dat::DIR_LEN,
                     (root_ / "MSGS").string() + "/");
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    void TearDown() override {
        (void)!chdir("/");
        std::filesystem::remove_all(root_);
    }

    // A store of `last` + 1 blocks, each block's bytes telling its number, with the given table.
    void make_store(const std::map<int, int16_t>& entries, int last,
                    const std::map<int, std::string>& blocks = {}) {
        using text_store::BLOCK_SIZE;
        using text_store::TABLE_BYTES;
        std::string bytes(TABLE_BYTES + BLOCK_SIZE * (last + 1), '\0');
        for (int b = 1; b <= last; ++b)
            bytes.replace(TABLE_BYTES + BLOCK_SIZE * b, BLOCK_SIZE,
                          std::string(BLOCK_SIZE, static_cast<char>('A' + b % 26)));
        for (const auto& [b, content] : blocks)
            bytes.replace(TABLE_BYTES + BLOCK_SIZE * b, content.size(), content);
        for (const auto& [i, v] : entries)
            le::put16(reinterpret_cast<uint8_t*>(bytes.data()), 2 * i, static_cast<uint16_t>(v));
        std::ofstream(root_ / "MSGS" / "GENERAL.DAT", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    DoorState door;  // the run whose configuration names the scratch MSGS/
    std::filesystem::path root_;
};
