// SPDX-License-Identifier: Apache-2.0
// The message text stores: allocation, end bytes, chain walking, damage, one-file texts,
// no-write mode and the size limit, on real files in a fresh directory.
#include "host/text_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/le_bytes.h"
#include "tests/support/door_host_wrappers.h"

namespace fs = std::filesystem;
using namespace text_store;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every file under a directory with its bytes: equal snapshots mean nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        all[e.path().string()] = e.is_regular_file() ? slurp(e.path()) : std::string("<dir>");
    return all;
}

// A text whose bytes tell where they came from and hold no end byte.
std::string pattern_text(std::size_t n, char seed = 'a') {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
    return s;
}

class TextStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/textstore_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        msgs_ = root_ / "MSGS";
        fs::create_directory(msgs_);
        le::put_text(door.host_config.bytes.data(), config_dat::MSGS_DIR, config_dat::DIR_LEN,
                     msgs_.string() + "/");
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    void TearDown() override {
        dos::fail_nth_write(0);
        (void)!chdir("/");
        fs::remove_all(root_);
    }

    fs::path store(const std::string& name = "GENERAL") const { return msgs_ / (name + ".DAT"); }

    // The table as it lies on disk.
    std::vector<int16_t> table_on_disk(const std::string& name = "GENERAL") const {
        std::string bytes = slurp(store(name));
        bytes.resize(TABLE_BYTES, '\0');
        std::vector<int16_t> t(BLOCK_TABLE_ENTRIES);
        for (int i = 0; i < BLOCK_TABLE_ENTRIES; ++i)
            t[i] = static_cast<int16_t>(
                le::get16(reinterpret_cast<const uint8_t*>(bytes.data()), 2 * i));
        return t;
    }

    // Writes a store by hand: a table and the given blocks' contents.
    void make_store(const std::map<int, int16_t>& entries, const std::map<int, std::string>& blocks,
                    const std::string& name = "GENERAL") const {
        int last = 0;
        for (const auto& [b, _] : blocks) last = std::max(last, b);
        std::string bytes(TABLE_BYTES + BLOCK_SIZE * (last + 1), '\0');
        for (const auto& [i, v] : entries)
            le::put16(reinterpret_cast<uint8_t*>(bytes.data()), 2 * i, static_cast<uint16_t>(v));
        for (const auto& [b, content] : blocks)
            bytes.replace(TABLE_BYTES + BLOCK_SIZE * b, content.size(), content);
        spit(store(name), bytes);
    }

    MessageRef write(const std::string& text, int expect_code = HOST_OK,
                     const std::string& name = "GENERAL") {
        MessageRef ref{STORAGE_BLOCKS, 0};
        EXPECT_EQ(write_text(door, name, text, ref, true).code, expect_code);
        return ref;
    }

    // The chain of a text as the table on disk holds it.
    std::vector<int> chain_on_disk(uint32_t first) const {
        auto t = table_on_disk();
        std::array<int16_t, BLOCK_TABLE_ENTRIES> table{};
        std::copy(t.begin(), t.end(), table.begin());
        std::array<uint16_t, MAX_TEXT_BLOCKS> blocks{};
        int n = text_chain(table, first, blocks);
        return std::vector<int>(blocks.begin(), blocks.begin() + n);
    }

    fs::path root_, msgs_;
    DoorState door;
};

TEST(MessageRefBytes, LittleEndianFiveBytes) {
    const uint8_t raw[5] = {2, 0x2B, 0x1A, 0x00, 0x80};
    MessageRef r = MessageRef::from_bytes(raw);
    EXPECT_EQ(r.storage_type, 2);
    EXPECT_EQ(r.location, 0x80001A2Bu);
    uint8_t out[7] = {0xEE, 0, 0, 0, 0, 0, 0xEE};
    r.to_bytes(out + 1);
    EXPECT_EQ(std::memcmp(out + 1, raw, 5), 0);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[6], 0xEE);
}

// The blocks of a chain, against a plain walk that keeps a set of the blocks seen: short and long
// chains, loops back to their first, middle and last block, overlong chains and bad links.
TEST(TextChain, StopsWhereAWalkWithASetOfSeenBlocksStops) {
    const auto block = [](int i) {
        return static_cast<int16_t>(1 + (i * 37) % (BLOCK_TABLE_ENTRIES - 1));
    };
    for (int length : {1, 2, 7, 8, 9, 10, 20, 127, 130}) {
        for (int end :
             {-1, 0, 1, length / 2, length - 1, -2}) {  // -1 ends the chain, -2 a bad link
            std::array<int16_t, BLOCK_TABLE_ENTRIES> table{};
            for (int i = 0; i + 1 < length; ++i) table[block(i)] = block(i + 1);
            table[block(length - 1)] = end == -1   ? BLOCK_LAST
                                       : end == -2 ? int16_t{BLOCK_TABLE_ENTRIES}
                                                   : block(std::min(end, length - 1));
            std::vector<int> want;
            std::vector<bool> seen(BLOCK_TABLE_ENTRIES);
            for (int b = block(0);
                 b >= 1 && b < BLOCK_TABLE_ENTRIES && want.size() < MAX_TEXT_BLOCKS && !seen[b];
                 b = table[b]) {
                seen[b] = true;
                want.push_back(b);
            }
            std::array<uint16_t, MAX_TEXT_BLOCKS> blocks;
            const int n = text_chain(table, static_cast<uint32_t>(block(0)), blocks);
            EXPECT_EQ(std::vector<int>(blocks.begin(), blocks.begin() + n), want)
                << length << " " << end;
        }
    }
}

// How many blocks a text takes and what comes back, by the end byte rules.
TEST_F(TextStoreTest, EndByteRules) {
    struct Case {
        std::size_t length;
        bool ends_with_end_byte;
        int blocks;
    };
    static const Case cases[] = {
        {1, false, 1},   {511, false, 1},
        {512, false, 2},  // the second block holds only the end byte
        {512, true, 1},  {513, true, 2},
        {1024, true, 2},  // an end byte already there is not doubled
    };
    for (const Case& c : cases) {
        fs::remove(store());
        std::string text = pattern_text(c.length);
        if (c.ends_with_end_byte) text.back() = static_cast<char>(TEXT_END);
        MessageRef ref = write(text);
        EXPECT_EQ(ref.location, 1u);
        EXPECT_EQ(chain_on_disk(ref.location).size(), static_cast<std::size_t>(c.blocks))
            << c.length;
        const std::string back = read_text(door, "GENERAL", ref);
        EXPECT_EQ(back, c.ends_with_end_byte ? text.substr(0, text.size() - 1) : text) << c.length;
        const std::string bytes = slurp(store());
        const std::size_t stored = c.ends_with_end_byte ? c.length : c.length + 1;
        EXPECT_EQ(static_cast<uint8_t>(bytes[TABLE_BYTES + BLOCK_SIZE + stored - 1]), TEXT_END)
            << c.length;
    }
}

// Lowest free blocks first, freed blocks reused before higher ones, chains may scatter.
TEST_F(TextStoreTest, AllocationOrderAndReuse) {
    const std::string a = pattern_text(1000, 'a'), b = pattern_text(700, 'b'),
                      c = pattern_text(100, 'c');
    MessageRef ra = write(a), rb = write(b), rc = write(c);
    EXPECT_EQ(chain_on_disk(ra.location), (std::vector<int>{1, 2}));
    EXPECT_EQ(chain_on_disk(rb.location), (std::vector<int>{3, 4}));
    EXPECT_EQ(chain_on_disk(rc.location), (std::vector<int>{5}));
    auto t = table_on_disk();
    EXPECT_EQ(t[1], 2);
    EXPECT_EQ(t[2], -1);
    EXPECT_EQ(t[0], 0);  // block 0 is never given out

    delete_text(door, rb, "GENERAL");
    EXPECT_EQ(table_on_disk()[3], 0);
    EXPECT_EQ(table_on_disk()[4], 0);
    MessageRef rd = write(pattern_text(900, 'd'));
    EXPECT_EQ(chain_on_disk(rd.location), (std::vector<int>{3, 4}));

    delete_text(door, ra, "GENERAL");
    delete_text(door, rc, "GENERAL");
    const std::string e = pattern_text(1500, 'e');
    MessageRef re = write(e);
    EXPECT_EQ(chain_on_disk(re.location), (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(read_text(door, "GENERAL", re), e);
    EXPECT_EQ(read_text(door, "GENERAL", rd), pattern_text(900, 'd'));

    // One opened store reads every text through its one table.
    TextStore s;
    ASSERT_TRUE(open_text_store(door, s, "GENERAL"));
    EXPECT_EQ(s.read_text(rd), pattern_text(900, 'd'));
    EXPECT_EQ(s.read_text(re), e);
}

TEST_F(TextStoreTest, ChainInAnyOrder) {
    make_store(
        {{5, 9}, {9, 6}, {6, -1}},
        {{5, std::string(BLOCK_SIZE, 'A')}, {9, std::string(BLOCK_SIZE, 'B')}, {6, "CC\x1AZZ"}});
    EXPECT_EQ(read_text(door, "GENERAL", {STORAGE_BLOCKS, 5}),
              std::string(BLOCK_SIZE, 'A') + std::string(BLOCK_SIZE, 'B') + "CC");
}

// The end byte counts only in the last block; without one every byte read is text, also when
// the file ends inside the last block.
TEST_F(TextStoreTest, EndByteOnlyInLastBlock) {
    std::string first(BLOCK_SIZE, 'x');
    first[10] = static_cast<char>(TEXT_END);
    make_store({{1, 2}, {2, -1}, {3, 4}, {4, -1}}, {{1, first},
                                                    {2, std::string("tail\x1Arest")},
                                                    {3, std::string(BLOCK_SIZE, 'p')},
                                                    {4, std::string(BLOCK_SIZE, 'q')}});
    EXPECT_EQ(read_text(door, "GENERAL", {STORAGE_BLOCKS, 1}), first + "tail");
    EXPECT_EQ(read_text(door, "GENERAL", {STORAGE_BLOCKS, 3}),
              std::string(BLOCK_SIZE, 'p') + std::string(BLOCK_SIZE, 'q'));
    fs::resize_file(store(), TABLE_BYTES + BLOCK_SIZE * 4 + 100);
    EXPECT_EQ(read_text(door, "GENERAL", {STORAGE_BLOCKS, 3}),
              std::string(BLOCK_SIZE, 'p') + std::string(100, 'q'));
}

// Damaged chains end where they turn bad: read and delete take the same bounded walk, and
// nothing outside that walk changes.
TEST_F(TextStoreTest, DamagedChainsReadAndDeletedWithoutHarm) {
    struct Case {
        const char* name;
        std::map<int, int16_t> entries;
        uint32_t location;
        std::vector<int> walk;  // the blocks read and freed, in order
    };
    std::map<int, int16_t> long_chain;
    std::vector<int> long_walk;
    for (int b = 10; b < 210; ++b) long_chain[b] = static_cast<int16_t>(b + 1 < 210 ? b + 1 : -1);
    for (int b = 10; b < 10 + MAX_TEXT_BLOCKS; ++b) long_walk.push_back(b);
    const Case cases[] = {
        {"loop back", {{3, 4}, {4, 5}, {5, 3}}, 3, {3, 4, 5}},
        {"self loop", {{7, 7}}, 7, {7}},
        {"zero inside", {{3, 4}, {4, 0}, {5, -1}}, 3, {3, 4}},
        {"2048 inside", {{3, 4}, {4, 2048}}, 3, {3, 4}},
        {"negative inside", {{3, -300}}, 3, {3}},
        {"longer than the limit", long_chain, 10, long_walk},
        {"location 0", {{1, -1}}, 0, {}},
        {"location 2048", {{1, -1}}, 2048, {}},
        {"location all bits", {{1, -1}}, 0xFFFFFFFFu, {}},
    };
    for (const Case& c : cases) {
        std::map<int, std::string> blocks;
        for (int b = 1; b < 212; ++b)
            blocks[b] = std::string(BLOCK_SIZE, static_cast<char>('A' + b % 26));
        std::map<int, int16_t> entries = c.entries;
        entries[1000] = -1;  // an unrelated live text
        make_store(entries, blocks);
        const std::string before = slurp(store());

        std::string want;
        for (int b : c.walk) want += blocks[b];
        EXPECT_EQ(read_text(door, "GENERAL", {STORAGE_BLOCKS, c.location}), want) << c.name;

        delete_text(door, {STORAGE_BLOCKS, c.location}, "GENERAL");
        std::string expected = before;
        for (int b : c.walk) le::put16(reinterpret_cast<uint8_t*>(expected.data()), 2 * b, 0);
        EXPECT_TRUE(slurp(store()) == expected)
            << c.name;  // block contents stay, only the walk is freed
    }
}

// Many texts freed in one change leave the store as freeing them one after another does, even
// where damaged chains run into each other; a one-file text among them goes as well.
TEST_F(TextStoreTest, ManyTextsFreedAtOnceAsOneByOne) {
    std::map<int, int16_t> entries = {{3, 4},  {4, 5},   {5, -1},  {8, 4},   {9, 10},
                                      {10, 9}, {20, -1}, {30, 31}, {31, -1}, {1000, -1}};
    // Longer than a text may be: freed from 50 it stops after the limit, and the walk from 100
    // then stops where the first one freed it.
    for (int b = 50; b < 250; ++b) entries[b] = static_cast<int16_t>(b + 1 < 250 ? b + 1 : -1);
    std::map<int, std::string> blocks;
    for (int b = 1; b < 250; ++b)
        blocks[b] = std::string(BLOCK_SIZE, static_cast<char>('a' + b % 26));
    const std::vector<MessageRef> refs = {{STORAGE_BLOCKS, 8},   {STORAGE_BLOCKS, 3},
                                          {STORAGE_BLOCKS, 9},   {STORAGE_BLOCKS, 30},
                                          {STORAGE_BLOCKS, 0},   {STORAGE_BLOCKS, 50},
                                          {STORAGE_BLOCKS, 100}, {STORAGE_FILE_IN_DIR, 0x2A}};
    fs::create_directory(msgs_ / "GENERAL");
    const fs::path one_file = msgs_ / "GENERAL" / "2a";

    make_store(entries, blocks);
    spit(one_file, "a text of its own");
    for (const MessageRef& ref : refs) delete_text(door, ref, "GENERAL");
    const std::string one_by_one = slurp(store());
    ASSERT_FALSE(fs::exists(one_file));

    make_store(entries, blocks);
    spit(one_file, "a text of its own");
    HostTransaction tx(door_host_context(door));
    ASSERT_TRUE(tx.begin().ok());
    ASSERT_TRUE(delete_texts(tx, refs, "GENERAL").ok());
    ASSERT_TRUE(tx.commit().ok());
    EXPECT_TRUE(slurp(store()) == one_by_one);
    EXPECT_FALSE(fs::exists(one_file));
    EXPECT_EQ(table_on_disk()[20], -1);
    EXPECT_EQ(table_on_disk()[1000], -1);
    EXPECT_EQ(table_on_disk()[200], 201);
}

// Texts that do not fit are refused whole: no partial chain, the store unchanged.
TEST_F(TextStoreTest, RefusedTextsLeaveStoreUnchanged) {
    write(pattern_text(2000));
    const std::string before = slurp(store());
    MessageRef ref = write(pattern_text(MAX_TEXT_BLOCKS * BLOCK_SIZE),
                           HOST_REFUSED);  // 128 with its end byte
    EXPECT_EQ(ref.location, 0u);
    EXPECT_TRUE(slurp(store()) == before);

    std::string largest = pattern_text(MAX_TEXT_BLOCKS * BLOCK_SIZE);
    largest.back() = static_cast<char>(TEXT_END);
    MessageRef big = write(largest);
    EXPECT_EQ(chain_on_disk(big.location).size(), static_cast<std::size_t>(MAX_TEXT_BLOCKS));
    EXPECT_EQ(read_text(door, "GENERAL", big), largest.substr(0, largest.size() - 1));

    MessageRef sut{9, 77};
    EXPECT_EQ(write_text(door, "GENERAL", "x", sut, true).code,
              HOST_REFUSED);  // unknown storage type
    EXPECT_EQ(sut, (MessageRef{9, 77}));
    EXPECT_EQ(read_text(door, "GENERAL", sut), "");
}

// Filling a store to the last block: it ends at exactly 1,052,672 bytes and refuses more.
TEST_F(TextStoreTest, StoreNeverGrowsPastLastBlock) {
    std::string chunk = pattern_text(MAX_TEXT_BLOCKS * BLOCK_SIZE - 1);
    int stored = 0;
    while (true) {
        MessageRef ref{STORAGE_BLOCKS, 0};
        if (!write_text(door, "GENERAL", chunk, ref, true).ok()) break;
        ASSERT_LT(++stored, 20);
    }
    EXPECT_EQ(stored, (BLOCK_TABLE_ENTRIES - 1) / MAX_TEXT_BLOCKS);  // 16 texts, 15 blocks left
    const int left = BLOCK_TABLE_ENTRIES - 1 - stored * MAX_TEXT_BLOCKS;
    MessageRef last = write(pattern_text(left * BLOCK_SIZE - 1));
    EXPECT_EQ(chain_on_disk(last.location).back(), BLOCK_TABLE_ENTRIES - 1);
    EXPECT_EQ(fs::file_size(store()), static_cast<uintmax_t>(MAX_STORE_BYTES));
    const std::string full = slurp(store());
    write("x", HOST_REFUSED);
    EXPECT_TRUE(slurp(store()) == full);
}

// A failed block or table write reports failure and never damages the texts already there.
TEST_F(TextStoreTest, FailedWritesKeepLiveTexts) {
    const std::string a = pattern_text(800);
    MessageRef ra = write(a);
    const std::string before = slurp(store());
    for (long nth : {1L, 2L}) {  // the block run, then the table
        dos::fail_nth_write(nth);
        write(pattern_text(900, 'z'), HOST_NO_SPACE);  // the injected fault is a full disk
        dos::fail_nth_write(0);
        EXPECT_TRUE(slurp(store()).compare(0, TABLE_BYTES, before, 0, TABLE_BYTES) == 0) << nth;
        EXPECT_EQ(read_text(door, "GENERAL", ra), a) << nth;
    }
    EXPECT_EQ(chain_on_disk(write(pattern_text(10)).location), (std::vector<int>{3}));
}

TEST_F(TextStoreTest, MissingStores) {
    MessageRef mail{STORAGE_BLOCKS, 0};
    EXPECT_EQ(write_text(door, "EMAIL", "hello", mail, false).code, HOST_MISSING);
    EXPECT_FALSE(fs::exists(store("EMAIL")));
    EXPECT_EQ(read_text(door, "EMAIL", {STORAGE_BLOCKS, 1}), "");
    delete_text(door, {STORAGE_BLOCKS, 1}, "EMAIL");
    EXPECT_FALSE(fs::exists(store("EMAIL")));

    // A sub store that can be neither opened nor created.
    le::put_text(door.host_config.bytes.data(), config_dat::MSGS_DIR, config_dat::DIR_LEN,
                 (root_ / "NOWHERE/").string());
    MessageRef post{STORAGE_BLOCKS, 0};
    EXPECT_EQ(write_text(door, "GENERAL", "hello", post, true).code, HOST_MISSING);
    EXPECT_FALSE(fs::exists(root_ / "NOWHERE"));
}

// One file per text: lower-case hexadecimal names, the whole file is the text, new names are
// ones no file holds yet.
TEST_F(TextStoreTest, OneFileTexts) {
    fs::create_directory(msgs_ / "GENERAL");
    spit(msgs_ / "GENERAL" / "1a2b", "in the sub's directory\r\n");
    spit(msgs_ / "1a2b", "in the message directory\r\n\x1A");
    EXPECT_EQ(read_text(door, "GENERAL", {STORAGE_FILE_IN_DIR, 6699}),
              "in the sub's directory\r\n");
    EXPECT_EQ(read_text(door, "GENERAL", {STORAGE_FILE, 6699}), "in the message directory\r\n\x1A");
    EXPECT_EQ(read_text(door, "GENERAL", {STORAGE_FILE, 6698}), "");

    struct Case {
        uint8_t type;
        fs::path dir;
        uint32_t expect;
    };
    const Case cases[] = {{STORAGE_FILE, msgs_, 0x1a2c},
                          {STORAGE_FILE_IN_DIR, msgs_ / "GENERAL", 0x1a2c},
                          {STORAGE_FILE_IN_DIR, msgs_ / "NEWSUB", 1}};
    for (const Case& c : cases) {
        const std::string store_name =
            c.dir.filename().string() == "MSGS" ? "GENERAL" : c.dir.filename().string();
        MessageRef ref{c.type, 0};
        ASSERT_TRUE(write_text(door, store_name, "new text", ref, true).ok()) << c.dir;
        EXPECT_EQ(ref.location, c.expect) << c.dir;
        char name[16];
        std::snprintf(name, sizeof name, "%x", c.expect);
        EXPECT_EQ(slurp(c.dir / name), "new text\x1A") << c.dir;
        EXPECT_EQ(read_text(door, store_name, ref), "new text\x1A");
        MessageRef next{c.type, 0};
        ASSERT_TRUE(write_text(door, store_name, "second", next, true).ok());
        EXPECT_EQ(next.location, c.expect + 1) << c.dir;
        delete_text(door, ref, store_name);
        EXPECT_FALSE(fs::exists(c.dir / name));
        EXPECT_TRUE(fs::exists(msgs_ / "1a2b"));
    }
}

// A new one-file text never lands on an existing file, whatever the letter case of its name.
TEST_F(TextStoreTest, NewTextFileIsCreatedExclusively) {
    spit(msgs_ / "1A2C", "someone else's");
    dos::File f;
    EXPECT_FALSE(f.open_new((msgs_ / "1a2c").string()));
    EXPECT_EQ(slurp(msgs_ / "1A2C"), "someone else's");
    spit(msgs_ / "1a2b", "mine");
    MessageRef ref{STORAGE_FILE, 0};
    ASSERT_TRUE(write_text(door, "GENERAL", "next", ref, true).ok());
    EXPECT_EQ(ref.location, 0x1a2du);
    EXPECT_EQ(slurp(msgs_ / "1A2C"), "someone else's");
}

// No-write mode: the message directory stays byte for byte as it was, and the references come
// out as a real write would set them.
TEST_F(TextStoreTest, NoWriteLeavesMessageDirectoryUnchanged) {
    MessageRef live = write(pattern_text(600));
    fs::create_directory(msgs_ / "OLD");
    spit(msgs_ / "OLD" / "5", "old text");
    const auto before = snapshot(msgs_);

    door.no_write = 1;
    struct Case {
        const char* store;
        uint8_t type;
        uint32_t expect;
    };
    static const Case cases[] = {
        {"GENERAL", STORAGE_BLOCKS, 3},
        {"NEWSUB", STORAGE_BLOCKS, 1},
        {"OLD", STORAGE_FILE_IN_DIR, 6},
        {"MISSING", STORAGE_FILE_IN_DIR, 1},
    };
    for (const Case& c : cases) {
        MessageRef ref{c.type, 0};
        EXPECT_TRUE(write_text(door, c.store, pattern_text(700), ref, true).ok()) << c.store;
        EXPECT_EQ(ref.location, c.expect) << c.store;
    }
    delete_text(door, live, "GENERAL");
    delete_text(door, {STORAGE_FILE_IN_DIR, 5}, "OLD");
    EXPECT_TRUE(snapshot(msgs_) == before);

    door.no_write = 0;  // a real write lands where the no-write run said
    MessageRef real{STORAGE_BLOCKS, 0};
    ASSERT_TRUE(write_text(door, "GENERAL", pattern_text(700), real, true).ok());
    EXPECT_EQ(real.location, 3u);
}

}  // namespace
