// SPDX-License-Identifier: Apache-2.0
// SUBS.DAT, post indexes and STATUS.DAT, and the rules for which subs and posts a caller sees.
#include "host/message_base.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/door_host.h"
#include "core/door_state.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"

using namespace test_support;

namespace {

std::string sub_bytes(const std::string& file_name) {
    SubBoard s;
    for (std::size_t i = 0; i < s.bytes.size(); ++i) s.bytes[i] = static_cast<uint8_t>(0xC0 + i);
    s.set_file_name(file_name);
    return std::string(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size());
}

std::string post_bytes(uint16_t owner_user, uint32_t qscan) {
    PostHeader p;
    p.set_owner_user(owner_user);
    p.set_qscan_number(qscan);
    return std::string(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
}

// A post index whose record 0 claims `stored` posts, with `present` posts after it and
// `extra_bytes` of a cut-off record at the end.
std::string index_file(uint16_t stored, int present, std::size_t extra_bytes = 0) {
    std::string f = post_bytes(stored, 0);
    for (int i = 1; i <= present; ++i)
        f += post_bytes(static_cast<uint16_t>(i), 5000u + static_cast<uint32_t>(i));
    return f + std::string(extra_bytes, '\x55');
}

}  // namespace

TEST(MessageBase, ReadSubsTakesWholeRecordsUpToMaxSubs) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    std::vector<SubBoard> subs;
    EXPECT_EQ(read_subs(door, subs), demo::SUB_COUNT);
    EXPECT_EQ(subs[demo::SUB_NETCHAT].file_name(), "NETCHAT");

    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += sub_bytes("SUB" + std::to_string(i));
    write_file(bbs.file("DATA/SUBS.DAT"), seventy);
    ASSERT_EQ(read_subs(door, subs), MAX_SUBS);
    EXPECT_EQ(subs.back().file_name(), "SUB" + std::to_string(MAX_SUBS - 1));
    EXPECT_TRUE(std::equal(subs.back().bytes.begin(), subs.back().bytes.end(),
                           seventy.begin() + (MAX_SUBS - 1) * 63,
                           [](uint8_t a, char b) { return a == uint8_t(b); }));

    write_file(bbs.file("DATA/SUBS.DAT"), seventy.substr(0, 3 * 63 + 10));
    EXPECT_EQ(read_subs(door, subs), 3);
    std::remove(bbs.file("DATA/SUBS.DAT").c_str());
    EXPECT_EQ(read_subs(door, subs), 0);
    EXPECT_TRUE(subs.empty());
}

struct AccessCase {
    uint8_t sl, age;
    uint16_t held;
    uint8_t read_sl, min_age;
    uint16_t required;
    bool allowed;
};

constexpr uint16_t A = 1, B = 2, C = 4, E = 16;
const AccessCase ACCESS[] = {
    {50, 30, 0, 10, 0, 0, true},                 // no letter needed
    {50, 30, C | E, 10, 0, C, true},             // holds C among others
    {50, 30, A | B, 10, 0, C, false},            // holds neither of the letters named
    {50, 30, A, 10, 0, A | C, true},             // one of two letters is enough
    {10, 21, 0, 10, 21, 0, true},                // level and age exactly at the limit
    {9, 21, 0, 10, 21, 0, false},                // level one short
    {10, 20, 0, 10, 21, 0, false},               // age one short
    {255, 255, 0xFFFF, 255, 255, 0x8000, true},  // unsigned at the top: letter P
    {200, 30, 0, 150, 0, 0, true},               // compared unsigned, not as signed bytes
};

TEST(MessageBase, MayReadSub) {
    for (const AccessCase& c : ACCESS) {
        DoorState door;
        door.user.sl = c.sl;
        door.user.age = c.age;
        door.user.board_access = c.held;
        SubBoard s;
        s.set_read_sl(c.read_sl);
        s.set_min_age(c.min_age);
        s.set_required_access(c.required);
        EXPECT_EQ(may_read_sub(door, s), c.allowed)
            << int(c.sl) << "/" << int(c.age) << "/" << c.held;
        EXPECT_EQ(letters_match(c.required, c.held), c.required == 0 || (c.required & c.held) != 0);
    }
}

struct AnsiCase {
    uint8_t anony;
    int16_t ansi;
    bool excluded;
};

const AnsiCase ANSI_RULE[] = {
    {ANONY_ANSI_ONLY, 0, true},
    {ANONY_ANSI_ONLY, -1, true},
    {ANONY_ANSI_ONLY, 1, false},
    {ANONY_ANSI_ONLY | ANONY_NET_VALIDATION, 0, true},
    {ANONY_NET_VALIDATION | 0x01, 0, false},
    {0, 0, false},
};

TEST(MessageBase, AnsiOnlySubsAreLeftOutOfScansForCallersWithoutAnsi) {
    for (const AnsiCase& c : ANSI_RULE) {
        DoorState door;
        door.ansi = c.ansi;
        door.user.sl = 50;
        SubBoard s;
        s.set_anony(c.anony);
        EXPECT_TRUE(may_read_sub(door, s));  // the q-scan screens still list it
        EXPECT_EQ(ansi_only_excluded(door, s), c.excluded) << int(c.anony) << " ansi " << c.ansi;
        EXPECT_EQ(may_scan_sub(door, s), !c.excluded);
    }
}

struct NewPostCase {
    int sub_index;
    uint32_t pointer, qscan;
    bool is_new;
};

const NewPostCase NEW_POSTS[] = {
    {0, 100, 100, false},
    {0, 100, 101, true},
    {0, 0, 1, true},
    {0, 0, 0, false},
    {MAX_SUBS - 1, 0xFFFFFFFEu, 0xFFFFFFFFu, true},  // unsigned, also in the upper pointer array
    {MAX_SUBS - 1, 0x80000000u, 0x7FFFFFFFu, false},
    {5, 7, 3, false},
};

TEST(MessageBase, IsNewPostComparesWithTheAsLoadedPointer) {
    for (const NewPostCase& c : NEW_POSTS) {
        DoorState door;
        set_qscan_pointer(door.user, c.sub_index, c.pointer);
        set_qscan_pointer(door.pending_user, c.sub_index,
                          0xFFFFFFFFu);  // a moved pointer waits unseen
        PostHeader p;
        p.set_qscan_number(c.qscan);
        EXPECT_EQ(is_new_post(door, p, c.sub_index), c.is_new)
            << c.sub_index << ": " << c.pointer << " vs " << c.qscan;
    }
}

struct IndexCase {
    const char* what;
    uint16_t stored;
    int present;
    std::size_t extra;
    int count;
};

const IndexCase INDEXES[] = {
    {"count as stored", 5, 5, 0, 5},
    {"count larger than the records", 10, 3, 0, 3},
    {"cut-off last record ignored", 4, 3, 60, 3},
    {"300 posts claimed and present", 300, 300, 0, POST_INDEX_MAX_POSTS},
    {"only record 0", 0, 0, 0, 0},
    {"empty file", 0, -1, 0, 0},
};

TEST(MessageBase, ReadPostIndexCutsTheCount) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    SubBoard sub;
    sub.set_file_name("TESTSUB");
    PostIndex index;
    EXPECT_EQ(read_post_index(door, sub, index), -1);  // no index file
    for (const IndexCase& c : INDEXES) {
        SCOPED_TRACE(c.what);
        write_file(bbs.file("DATA/TESTSUB.SUB"),
                   c.present < 0 ? "" : index_file(c.stored, c.present, c.extra));
        ASSERT_EQ(read_post_index(door, sub, index), c.count);
        EXPECT_EQ(index.count, c.count);
        ASSERT_EQ(index.records.size(), static_cast<std::size_t>(POST_INDEX_RECORDS));
        if (c.count > 0) {
            EXPECT_EQ(index.records[c.count].qscan_number(), 5000u + c.count);
        }
    }
}

TEST(MessageBase, PostIndexWriteBackAndNoWrite) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    SubBoard sub;
    sub.set_file_name("TESTSUB");
    std::string path = bbs.file("DATA/TESTSUB.SUB");
    write_file(path, index_file(2, 2));
    PostIndex index;
    ASSERT_EQ(read_post_index(door, sub, index), 2);
    index.records[3].set_qscan_number(7777);
    index.records[0].set_owner_user(3);

    door.no_write = 1;
    EXPECT_TRUE(write_post_index(door, sub, index, 3).ok());
    EXPECT_EQ(read_file(path), index_file(2, 2));
    door.no_write = 0;
    ASSERT_TRUE(write_post_index(door, sub, index, 3).ok());
    EXPECT_EQ(read_file(path), index_file(3, 2) + post_bytes(0, 7777));

    SubBoard fresh;
    fresh.set_file_name("NEWSUB");
    // The index must exist unless the caller may create it.
    EXPECT_EQ(write_post_index(door, fresh, index, 0).code, HOST_MISSING);
    EXPECT_TRUE(write_post_index(door, fresh, index, 0, true).ok());
    EXPECT_EQ(read_file(bbs.file("DATA/NEWSUB.SUB")), post_bytes(3, 0));
}

TEST(MessageBase, HostStatusKeepsTheRestOfTheFile) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    std::string path = bbs.file("DATA/STATUS.DAT");
    std::string file(400, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 13 + 1);
    write_file(path, file);

    HostStatus st;
    ASSERT_TRUE(read_host_status(door, st).ok());
    st.set_qscan_serial(st.qscan_serial() + 1);
    st.set_post_count(static_cast<uint16_t>(st.post_count() + 1));
    ASSERT_TRUE(write_host_status(door, st).ok());

    std::string expect = file;
    auto* e = reinterpret_cast<uint8_t*>(expect.data());
    le::put32(e, status_dat::QSCAN_SERIAL, le::get32(e, status_dat::QSCAN_SERIAL) + 1);
    le::put16(e, status_dat::POST_COUNT,
              static_cast<uint16_t>(le::get16(e, status_dat::POST_COUNT) + 1));
    EXPECT_EQ(read_file(path), expect);

    write_file(path, file.substr(0, 150));
    EXPECT_EQ(read_host_status(door, st).code, HOST_DAMAGED);  // too short to hold the record
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(describe(read_host_status(door, st)), "STATUS.DAT: file not found");
}

TEST(MessageBase, NetworkSubNeedsANodeNumber) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    std::vector<SubBoard> subs;
    ASSERT_EQ(read_subs(door, subs), demo::SUB_COUNT);
    EXPECT_TRUE(is_network_sub(door, subs[demo::SUB_NETCHAT]));
    EXPECT_FALSE(is_network_sub(door, subs[demo::SUB_GENERAL]));
    le::put16(door.host_config.bytes.data(), config_dat::NODE_NUMBER, 0);
    EXPECT_FALSE(is_network_sub(door, subs[demo::SUB_NETCHAT]));
}
