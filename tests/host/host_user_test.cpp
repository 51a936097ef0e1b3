// SPDX-License-Identifier: Apache-2.0
// The caller's USER.LST record: load and write-back byte for byte, single-field updates of
// other records, chain.txt, sender names.
#include "host/host_user.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/door_host.h"
#include "core/door_state.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"

using namespace test_support;

namespace {

constexpr int HIGH_USER = 100;  // its record starts above byte 65535 in both editions
static_assert(HIGH_USER * user_lst::RECORD_SIZE_32 > 65535);

uint8_t canary(std::size_t i) {
    return static_cast<uint8_t>(i * 37 + 11);
}

// Grows the demo USER.LST to `records` records, every byte past the demo users a canary.
std::string grow_user_lst(const TestBbs& bbs, int records) {
    std::string path = bbs.file("DATA/USER.LST");
    std::string bytes = read_file(path);
    std::size_t old = bytes.size();
    bytes.resize(static_cast<std::size_t>(records) * USER_RECORD_SIZE);
    for (std::size_t i = old; i < bytes.size(); ++i) bytes[i] = static_cast<char>(canary(i));
    write_file(path, bytes);
    return bytes;
}

std::string record_of(const std::string& file, int n) {
    return file.substr(static_cast<std::size_t>(n) * USER_RECORD_SIZE, USER_RECORD_SIZE);
}

}  // namespace

TEST(HostUser, WriteBackChangesOnlyTheListedFields) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    std::string before = grow_user_lst(bbs, HIGH_USER + 2);
    ASSERT_EQ(bbs.load_user(HIGH_USER), 0);

    const std::size_t base = static_cast<std::size_t>(HIGH_USER) * USER_RECORD_SIZE;
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(before.data()) + base;
    EXPECT_EQ(door.user.sl, rec[user_lst::SL]);
    EXPECT_EQ(door.user.board_access, le::get16(rec, user_lst::BOARD_ACCESS));
    EXPECT_EQ(door.user.qscan_ptr[32], le::get32(rec, user_lst::QSCAN_PTR + 128));
    EXPECT_EQ(door.pending_user, door.user);

    UserFields& p = door.pending_user;
    p.mail_waiting = 0xA1;
    p.messages_posted = 0xB2C3;
    p.posts_today = 0xD4E5;
    p.net_posts = 0xF607;
    for (int i = 0; i < user_lst::QSCAN_PTR_COUNT; ++i) p.qscan_ptr[i] = 0x01020304u * (i + 1);
#if CORVIDEX_EDITION == 64
    for (int i = 0; i < user_lst::QSCAN_PTR_HI_COUNT; ++i) p.qscan_ptr_hi[i] = 0x0A0B0C0Du + i;
#endif
    // Fields outside the write-back list must not reach the file even when changed in memory.
    p.sl = 1;
    p.age = 2;
    p.name = "SOMEONE ELSE";
    p.restrictions = 0xFFFF;
    store_user_fields(door);
    EXPECT_EQ(door.user, door.pending_user);
    ASSERT_TRUE(write_user_record(door, HIGH_USER, door.host_user).ok());

    std::string expect = before;
    auto* e = reinterpret_cast<uint8_t*>(expect.data()) + base;
    e[user_lst::MAIL_WAITING] = 0xA1;
    le::put16(e, user_lst::MESSAGES_POSTED, 0xB2C3);
    le::put16(e, user_lst::POSTS_TODAY, 0xD4E5);
    le::put16(e, user_lst::NET_POSTS, 0xF607);
    for (int i = 0; i < user_lst::QSCAN_PTR_COUNT; ++i)
        le::put32(e, user_lst::QSCAN_PTR + 4 * i, 0x01020304u * (i + 1));
#if CORVIDEX_EDITION == 64
    for (int i = 0; i < user_lst::QSCAN_PTR_HI_COUNT; ++i)
        le::put32(e, user_lst::QSCAN_PTR_HI + 4 * i, 0x0A0B0C0Du + i);
#endif
    std::string after = read_file(bbs.file("DATA/USER.LST"));
    ASSERT_EQ(after.size(), expect.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(after[i]), static_cast<uint8_t>(expect[i]))
            << "byte " << i - base << " of record " << HIGH_USER;
}

TEST(HostUser, QscanPointersSpanBothArrays) {
    UserFields u;
    for (int s = 0; s < MAX_SUBS; ++s) set_qscan_pointer(u, s, 1000u + s);
    set_qscan_pointer(u, MAX_SUBS, 7);  // out of range: ignored
    set_qscan_pointer(u, -1, 7);
    for (int s = 0; s < MAX_SUBS; ++s) EXPECT_EQ(qscan_pointer(u, s), 1000u + s);
    EXPECT_EQ(u.qscan_ptr[32], 0u);  // the 33rd entry belongs to the host
#if CORVIDEX_EDITION == 64
    EXPECT_EQ(u.qscan_ptr_hi[31], 1063u);
#endif
    EXPECT_EQ(qscan_pointer(u, MAX_SUBS), 0u);
}

struct FieldUpdateCase {
    const char* what;
    bool bump;  // bump_mail_waiting, else flag_short_message
    int user;
    bool no_write;
    uint8_t mail_before;
    bool changes;
    uint8_t mail_after;
};

const FieldUpdateCase FIELD_UPDATES[] = {
    {"flag user 100", false, HIGH_USER, false, 0, true, 0},
    {"bump user 100", true, HIGH_USER, false, 3, true, 4},
    {"bump stops at 255", true, HIGH_USER, false, 255, false, 255},
    {"flag beyond the end", false, 500, false, 0, false, 0},
    {"bump beyond the end", true, 500, false, 0, false, 0},
    {"flag record 0", false, 0, false, 0, false, 0},
    {"flag in no-write mode", false, HIGH_USER, true, 0, false, 0},
    {"bump in no-write mode", true, HIGH_USER, true, 3, false, 3},
};

TEST(HostUser, SingleFieldUpdatesTouchOnlyTheirField) {
    for (const FieldUpdateCase& c : FIELD_UPDATES) {
        SCOPED_TRACE(c.what);
        TestBbs bbs;
        DoorState& door = bbs.state();
        ASSERT_TRUE(bbs.ok());
        std::string path = bbs.file("DATA/USER.LST");
        grow_user_lst(bbs, HIGH_USER + 1);
        patch_file(path, HIGH_USER * USER_RECORD_SIZE + user_lst::MAIL_WAITING,
                   std::string(1, char(c.mail_before)));
        patch_file(path, HIGH_USER * USER_RECORD_SIZE + user_lst::STATUS_FLAGS,
                   std::string("\x01\x00\x00\x80", 4));
        std::string before = read_file(path);
        door.no_write = c.no_write;
        if (c.bump)
            bump_mail_waiting(door, c.user, demo::CALLER_USER);
        else
            flag_short_message(door, c.user);
        std::string after = read_file(path);
        ASSERT_EQ(after.size(), before.size());
        std::string expect = before;
        if (c.changes) {
            auto* r = reinterpret_cast<uint8_t*>(expect.data()) + HIGH_USER * USER_RECORD_SIZE;
            if (c.bump)
                r[user_lst::MAIL_WAITING] = c.mail_after;
            else
                le::put32(r, user_lst::STATUS_FLAGS, 0x80000021u);
        }
        EXPECT_TRUE(after == expect);
        EXPECT_EQ(door.pending_user.mail_waiting, 0);  // not the caller
    }
}

TEST(HostUser, MailToTheCallerReachesHisPendingCopy) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    uint8_t start = door.user.mail_waiting;
    bump_mail_waiting(door, demo::CALLER_USER, demo::CALLER_USER);
    EXPECT_EQ(door.pending_user.mail_waiting, start + 1);
    // The record on disk has it already, so the as-loaded copy moves too: the write-back, which
    // adds only what this run changed, then neither loses nor repeats it.
    EXPECT_EQ(door.user.mail_waiting, start + 1);
    store_user_fields(door);
    ASSERT_TRUE(write_user_record(door, demo::CALLER_USER, door.host_user).ok());
    std::string rec = record_of(read_file(bbs.file("DATA/USER.LST")), demo::CALLER_USER);
    EXPECT_EQ(static_cast<uint8_t>(rec[user_lst::MAIL_WAITING]), start + 1);

    door.no_write = 1;
    bump_mail_waiting(door, demo::CALLER_USER, demo::CALLER_USER);
    EXPECT_EQ(door.pending_user.mail_waiting, start + 1);
}

struct SenderCase {
    const char* name;
    int user, node;
    const char* expect;
};

const SenderCase SENDERS[] = {
    {"O'BRIEN-SMITH JR", 7, 0, "O'Brien-Smith Jr #7"},
    {"JOHN DOE", 12, 0, "John Doe #12"},
    {"JOHN DOE", 12, 1234, "John Doe #12 @1234"},
    {"1ST SYSOP", 1, 0, "1St Sysop #1"},  // a digit does not start the word's lower case
    {"MARY_ANN", 3, 0, "Mary_ann #3"},    // '_' is not a word break
    {"\x8E"
     "NGEL",
     4, 0,
     "\x8E"
     "Ngel #4"},  // a non-ASCII first letter does not start the word
    {"", 5, 2, " #5 @2"},
};

TEST(HostUser, FormatSender) {
    for (const SenderCase& c : SENDERS) {
        UserFields u;
        u.name = c.name;
        EXPECT_EQ(format_sender(u, c.user, c.node), c.expect) << c.name;
    }
}

struct ChainCase {
    const char* what;
    const char* line1;
    const char* line14;
    const char* line20;  // nullptr: the file has only 19 lines
    const char* eol;
    int16_t user;
    int16_t ansi;
    const char* speed;
    std::size_t filler_length = 6;  // the other lines
};

const ChainCase CHAIN_FILES[] = {
    {"normal caller", "2", "1", "38400", "\r\n", 2, 1, "38400"},
    {"sysop at the keyboard", "1", "0", "KB", "\r\n", 1, 0, "KB"},
    {"LF line ends", "2", "1", "14400", "\n", 2, 1, "14400"},
    {"long speed cut to 11", "2", "1", "115200 ARQ/V42BIS", "\r\n", 2, 1, "115200 ARQ/"},
    {"number with trailing text", "3 LOW", "1x", "2400", "\r\n", 3, 1, "2400"},
    {"no line end after line 20", "2", "1", "9600", "", 2, 1, "9600"},
    {"user beyond USER.LST", "99", "1", "2400", "\r\n", 0, 1, "2400"},
    {"user number not a number", "abc", "1", "2400", "\r\n", 0, 1, "2400"},
    {"user number too large", "70000", "1", "2400", "\r\n", 0, 1, "2400"},
    {"only 19 lines", "2", "1", nullptr, "\r\n", 0, 0, ""},
    {"long lines do not shift the others", "2", "1", "2400", "\r\n", 2, 1, "2400", 200},
};

TEST(HostUser, ReadChainInfoRemote) {
    for (const ChainCase& c : CHAIN_FILES) {
        SCOPED_TRACE(c.what);
        TestBbs bbs;
        DoorState& door = bbs.state();
        ASSERT_TRUE(bbs.ok());
        std::string text;
        for (int line = 1; line <= 20; ++line) {
            std::string filler(c.filler_length, 'f');
            const char* t = line == 1    ? c.line1
                            : line == 14 ? c.line14
                            : line == 20 ? c.line20
                                         : filler.c_str();
            if (!t) break;
            text += t;
            if (line < 20) text += "\r\n";
        }
        if (c.line20) text += c.eol;
        if (c.line20 && *c.eol) text += std::string("21") + c.eol;  // lines after 20 are ignored
        write_file(bbs.file("chain.txt"), text);
        int16_t user = -1;
        std::string speed = "x";
        read_chain_info(door, user, speed);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(door.user_number, c.user);
        EXPECT_EQ(door.ansi, c.ansi);
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(door.speed_text, c.speed);
        if (c.user > 0) {
            EXPECT_EQ(door.user.name, user == 2   ? "JOHN DOE"
                                      : user == 1 ? "CORA VANCE"
                                                  : "LOW LEVEL");
        }
    }
}

TEST(HostUser, ReadChainInfoWithoutItsFiles) {
    for (const char* missing : {"chain.txt", "DATA/USER.LST"}) {
        SCOPED_TRACE(missing);
        TestBbs bbs;
        DoorState& door = bbs.state();
        ASSERT_TRUE(bbs.ok());
        ASSERT_EQ(std::remove(bbs.file(missing).c_str()), 0);
        int16_t user = -1;
        std::string speed;
        read_chain_info(door, user, speed);
        EXPECT_EQ(user, 0);
        EXPECT_EQ(door.user_number, 0);
    }
}

// A record or chain file that cannot be read says which file and why, so the caller's line and
// the log can tell a missing user from a damaged file.
TEST(HostUser, ReadFailuresNameTheFileAndTheCause) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    HostContext ctx;
    ctx.data_dir = bbs.file("DATA/");
    ctx.journal_path = bbs.file("CORVIDEX.JNL");
    const int records =
        static_cast<int>(read_file(bbs.file("DATA/USER.LST")).size() / USER_RECORD_SIZE);
    HostUser u;
    ASSERT_TRUE(read_user_record(ctx, records - 1, u).ok());
    struct Case {
        int n;
        int code;
    };
    for (const Case& c : {Case{0, HOST_MISSING}, Case{records, HOST_MISSING}}) {
        const HostResult r = read_user_record(ctx, c.n, u);
        EXPECT_EQ(r.code, c.code) << c.n;
        EXPECT_EQ(r.file, "USER.LST") << c.n;
    }
    EXPECT_EQ(write_user_record(ctx, 0, u).code, HOST_MISSING);

    const std::string chain = bbs.file("chain.txt");
    int16_t user = 0, ansi = 0;
    std::string speed;
    ASSERT_TRUE(read_chain_file(chain, user, ansi, speed).ok());
    std::string short_chain;
    for (int line = 1; line <= 19; ++line) short_chain += "1\r\n";
    write_file(chain, short_chain);
    EXPECT_EQ(describe(read_chain_file(chain, user, ansi, speed)),
              "chain.txt: damaged, left for the sysop");
    ASSERT_EQ(std::remove(chain.c_str()), 0);
    EXPECT_EQ(describe(read_chain_file(chain, user, ansi, speed)), "chain.txt: file not found");
}

TEST(HostUser, ModemPortSpeed) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    EXPECT_EQ(read_modem_port_speed(door), demo::PORT_SPEED);
    std::string path = bbs.file("DATA/MODEM.DAT");
    patch_file(path, modem_dat::PORT_SPEED, "\xFF\xFF");
    EXPECT_EQ(read_modem_port_speed(door), 65535u);  // unsigned, high half 0
    write_file(path, read_file(path).substr(0, modem_dat::MIN_SIZE - 1));
    EXPECT_EQ(read_modem_port_speed(door), 0u);
    std::remove(path.c_str());
    EXPECT_EQ(read_modem_port_speed(door), 0u);
}
