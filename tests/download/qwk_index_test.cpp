// SPDX-License-Identifier: Apache-2.0
// QWK index files: MSBIN block numbers, file names, and the files of a packet as bytes.
#include "download/qwk_index.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;

// Builds the string byte by byte because the records are full of zeros, and a string made from a
// plain literal would end at the first one.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

TEST(QwkIndex, MsbinOfBlockNumbers) {
    // Worked example: 10 is 0.625 * 2^4, so the last byte is 0x80 + 4 = 0x84. In binary 0.625 is
    // 0.101; the leading 1 is implied and the remaining 01 gives 0x20 in the third byte. That
    // byte's top bit is the sign, as -2 shows.
    static const struct {
        float value;
        uint8_t msbin[4];
    } CASES[] = {
        {1, {0x00, 0x00, 0x00, 0x81}},    {2, {0x00, 0x00, 0x00, 0x82}},
        {3, {0x00, 0x00, 0x40, 0x82}},    {6, {0x00, 0x00, 0x40, 0x83}},
        {10, {0x00, 0x00, 0x20, 0x84}},   {100, {0x00, 0x00, 0x48, 0x87}},
        {1000, {0x00, 0x00, 0x7A, 0x8A}}, {-2, {0x00, 0x00, 0x80, 0x82}},
        {0, {0x00, 0x00, 0x00, 0x00}},    {16777215, {0xFF, 0xFF, 0x7F, 0x98}},
    };
    for (const auto& c : CASES) {
        auto got = to_msbin(c.value);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.msbin[i]) << c.value << " byte " << i;
    }
}

TEST(QwkIndex, FileNames) {
    // Conference -1 stands for the caller's personal mail; the others are padded to three digits.
    static const struct {
        int conference;
        const char* name;
    } CASES[] = {{-1, "PERSONAL.NDX"}, {0, "000.NDX"},  {7, "007.NDX"}, {9, "009.NDX"},
                 {10, "010.NDX"},      {12, "012.NDX"}, {63, "063.NDX"}};
    for (const auto& c : CASES) EXPECT_EQ(index_file_name(c.conference), c.name);
}

TEST(QwkIndex, RecordOfTheFirstMessage) {
    auto rec = index_record(7, 128);  // right after the first block: block 2
    EXPECT_EQ(std::string(rec.begin(), rec.end()), bytes({0x00, 0x00, 0x00, 0x82, 0x07}));
    // The conference number is stored in one byte, so -1 becomes 0xFF.
    rec = index_record(-1, 128);
    EXPECT_EQ(std::string(rec.begin(), rec.end()), bytes({0x00, 0x00, 0x00, 0x82, 0xFF}));
}

TEST(QwkIndex, PacketFiles) {
    TempDir dir;
    QwkIndex index;
    // Three mails of 1, 3 and 2 blocks, then posts of sub 0 (2 blocks), sub 7 and sub 12.
    index.add_mail_entry(128);
    // Arguments are byte offsets, and the block is offset / 128 + 1: 256 gives block 3, 640 gives
    // 6 and 896 gives 8.
    index.add_mail_entry(256);
    index.add_mail_entry(640);
    index.add_index_entry(0, 896);
    index.add_index_entry(7, 1152);
    index.add_index_entry(12, 1280);
    EXPECT_EQ(index.entry_count(-1), 3);
    // Three mails plus one post, since mail is counted under conference 0 too.
    EXPECT_EQ(index.entry_count(0), 4);
    EXPECT_EQ(index.entry_count(1), 0);

    // The result is the number of files written: PERSONAL, 000, 007 and 012. Conferences without
    // entries get none.
    ASSERT_EQ(index.write_files(dir.path() + "/"), 4);
    EXPECT_EQ(read_file(dir.file("PERSONAL.NDX")),
              bytes({0, 0, 0, 0x82, 0xFF, 0, 0, 0x40, 0x82, 0xFF, 0, 0, 0x40, 0x83, 0xFF}));
    // Mail is also in its own conference's index, before the posts of sub 0.
    EXPECT_EQ(read_file(dir.file("000.NDX")), bytes({0, 0, 0,    0x82, 0, 0, 0, 0x40, 0x82, 0,
                                                     0, 0, 0x40, 0x83, 0, 0, 0, 0,    0x84, 0}));
    EXPECT_EQ(read_file(dir.file("007.NDX")), bytes({0, 0, 0x20, 0x84, 0x07}));  // block 10
    EXPECT_EQ(read_file(dir.file("012.NDX")), bytes({0, 0, 0x30, 0x84, 0x0C}));  // block 11
    EXPECT_FALSE(file_exists(dir.file("001.NDX")));
}

TEST(QwkIndex, FilesReplaceOldOnesAndUnwritableDirectoryIsReported) {
    TempDir dir;
    // Longer than the 5-byte record that replaces it, so leftover bytes would show if the old file
    // weren't cut.
    test_support::write_file(dir.file("003.NDX"), std::string(50, 'x'));
    QwkIndex index;
    index.add_index_entry(3, 128);
    EXPECT_EQ(index.write_files(dir.path() + "/"), 1);
    EXPECT_EQ(read_file(dir.file("003.NDX")), bytes({0, 0, 0, 0x82, 3}));
    EXPECT_EQ(index.write_files(dir.path() + "/missing/"), -1);
}

}  // namespace
