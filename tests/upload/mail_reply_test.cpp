// SPDX-License-Identifier: Apache-2.0
// Private replies: the address forms, local mail into the e-mail base with the receiver's
// waiting count, network mail, the refusals, and where a new header lands in EMAIL.DAT.
#include "upload/mail_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/email.h"
#include "host/host_user.h"
#include "platform/dos_fs.h"
#include "tests/core/local_console.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"
#include "upload/net_output.h"

namespace {

using test_support::TestBbs;

struct AddressCase {
    const char* to;
    uint16_t user;
    uint16_t node;
};

const AddressCase GOOD_ADDRESSES[] = {
    {"#5", 5, 0},
    {"#5@77", 5, 77},
    {"@77 #5", 5, 77},
    {"Joe #12 @1234", 12, 1234},
    {"#65535@65535", 65535, 65535},
    {"#00042", 42, 0},
    {"#7@", 7, 0},
    {"#7 @ 9", 7, 0},
};

// Both numbers 0: refused as an invalid user.
const AddressCase BAD_ADDRESSES[] = {
    {"SYSOP", 0, 0},    {"@77", 0, 0},        {"# 5", 0, 0},     {"#", 0, 0},
    {"", 0, 0},         {"#65536", 0, 0},     {"#123456", 0, 0}, {"#000005", 0, 0},
    {"#5@99999", 0, 0}, {"#5@1234567", 0, 0},
};

TEST(ParseAddress, Forms) {
    std::vector<AddressCase> all(std::begin(GOOD_ADDRESSES), std::end(GOOD_ADDRESSES));
    all.insert(all.end(), std::begin(BAD_ADDRESSES), std::end(BAD_ADDRESSES));
    {
        for (const AddressCase& c : all) {
            QwkHeader h;
            h.set_field(qwk::TO, qwk::TO_LEN, c.to);
            MailHeader m;
            m.set_to_user(999);
            m.set_to_sys(999);
            parse_address(h.field(qwk::TO, qwk::TO_LEN), m);
            EXPECT_EQ(m.to_user(), c.user) << c.to;
            EXPECT_EQ(m.to_sys(), c.node) << c.to;
        }
    }
}

TEST(ParseAddress, OnlyTheToFieldIsRead) {
    QwkHeader h;
    h.set_field(qwk::TO, qwk::TO_LEN, "no address here");
    h.set_field(qwk::FROM, qwk::FROM_LEN, "#5@77");
    MailHeader m;
    parse_address(std::string_view(reinterpret_cast<const char*>(h.bytes.data()) + qwk::TO, 50), m);
    EXPECT_EQ(m.to_user(), 0);
}

QwkHeader private_reply(const std::string& to) {
    QwkHeader h;
    h.set_field(0, qwk::BLOCK_SIZE, "");
    h.bytes[qwk::STATUS] = '*';
    h.set_field(qwk::TO, qwk::TO_LEN, to);
    h.set_field(qwk::SUBJECT, qwk::SUBJECT_LEN, "Private words");
    return h;
}

struct Mail : ::testing::Test {
    door_test::LocalConsole console;
    TestBbs bbs;
    DoorState& door = bbs.state();
    void SetUp() override {
        ASSERT_TRUE(bbs.ok());
        door.local_mode = 1;  // the demo BBS came with a fresh door state
        ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    }
    // The local screen with its line ends as plain LF.
    std::string shown() {
        std::string s = console.shown();
        for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
        return s;
    }
    void set_node(uint16_t n) {
        le::put16(door.host_config.bytes.data(), config_dat::NODE_NUMBER, n);
    }
    bool mail(const std::string& to, const std::string& text = "John Doe #2 @1\r\nsecret\r\ntag") {
        bool stored = mail_reply(door, private_reply(to), text, door.user_number);
        dos::set_current_dir(door.start_dir);
        return stored;
    }
    int waiting(int n) {
        HostUser u;
        return read_user_record(door, n, u).ok() ? u.bytes[user_lst::MAIL_WAITING] : -1;
    }
    std::string host_state() {
        return test_support::read_file(bbs.file("DATA/EMAIL.DAT")) + "|" +
               test_support::read_file(bbs.file("MSGS/EMAIL.DAT")) + "|" +
               test_support::read_file(bbs.file("DATA/USER.LST")) + "|" +
               test_support::read_file(bbs.file("DATA/P0.NET"));
    }
};

TEST_F(Mail, LocalMailIsStoredAndCounted) {
    for (const char* to : {"#5", "#5@1"}) {  // the own node is local
        std::vector<MailHeader> before;
        const int records = read_mail_headers(door, before);
        const int waiting_before = waiting(5);
        ASSERT_TRUE(mail(to, std::string("text to ") + to)) << to;

        std::vector<MailHeader> after;
        read_mail_headers(door, after);
        const int slot = static_cast<int>(new_mail_slot(before));
        ASSERT_GT(static_cast<int>(after.size()), slot) << to;
        const MailHeader& h = after[static_cast<std::size_t>(slot)];
        EXPECT_EQ(h.title(), "Private words" + std::string(12, ' '));
        EXPECT_EQ(h.from_user(), demo::CALLER_USER);
        EXPECT_EQ(h.from_sys(), 0);
        EXPECT_EQ(h.to_user(), 5);
        EXPECT_EQ(h.to_sys(), 0);
        EXPECT_EQ(h.anony(), 0);
        EXPECT_EQ(h.status(), 0);
        EXPECT_EQ(h.message().storage_type, text_store::STORAGE_BLOCKS);
        EXPECT_EQ(read_text(door, EMAIL_STORE, h.message()), std::string("text to ") + to);
        EXPECT_EQ(waiting(5), waiting_before + 1) << to;
        EXPECT_LE(static_cast<int>(after.size()), std::max(records, slot + 1));
        EXPECT_NE(shown().find("E-MAIL TO:#5\nTITLE:Private words"), std::string::npos);
    }
    EXPECT_FALSE(test_support::file_exists(bbs.file("DATA/P0.NET")));
}

TEST_F(Mail, NewHeaderReusesOnlyTrailingFreeRecords) {
    struct Case {
        std::vector<int> to_users;  // 0: a free record
        std::size_t slot;
        std::size_t size_after;
    };
    const Case cases[] = {{{3, 4, 0, 0}, 2, 4}, {{3, 0, 4}, 3, 4}, {{0, 0}, 0, 2}, {{}, 0, 1}};
    for (const Case& c : cases) {
        std::string file;
        for (int u : c.to_users) {
            MailHeader h;
            h.set_to_user(static_cast<uint16_t>(u));
            file.append(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size());
        }
        test_support::write_file(bbs.file("DATA/EMAIL.DAT"), file);
        ASSERT_TRUE(mail("#6"));
        std::vector<MailHeader> after;
        read_mail_headers(door, after);
        ASSERT_EQ(after.size(), c.size_after);
        EXPECT_EQ(after[c.slot].to_user(), 6);
    }
}

TEST_F(Mail, NetworkMailGoesOutAndNotIntoTheMailBase) {
    const std::string before = test_support::read_file(bbs.file("DATA/EMAIL.DAT"));
    const int waiting_before = waiting(5);
    const std::string text = "John Doe #2 @1\r\nhi\r\ntag";
    ASSERT_TRUE(mail("#5@77", text));
    EXPECT_EQ(test_support::read_file(bbs.file("DATA/EMAIL.DAT")), before);
    EXPECT_EQ(waiting(5), waiting_before);
    const std::string p0 = test_support::read_file(bbs.file("DATA/P0.NET"));
    ASSERT_EQ(p0.size(), net_header::SIZE + 25 + 1 + text.size());
    NetHeader h;
    std::copy_n(p0.begin(), net_header::SIZE, h.bytes.begin());
    EXPECT_EQ(h.dest_node(), 77);
    EXPECT_EQ(h.dest_user(), 5);
    EXPECT_EQ(h.origin_node(), demo::NODE_NUMBER);
    EXPECT_EQ(h.origin_user(), demo::CALLER_USER);
    EXPECT_EQ(h.message_kind(), NET_KIND_EMAIL);
    EXPECT_EQ(p0.substr(net_header::SIZE), "Private words" + std::string(12, ' ') + '\0' + text);
    EXPECT_NE(shown().find("E-MAIL TO:#5@77\nTITLE:Private words"), std::string::npos);
}

struct RefusedCase {
    const char* to;
    uint16_t node;  // this BBS's node number
    const char* shown;
};

const RefusedCase REFUSED_MAIL[] = {
    {"SYSOP", 1, "E-MAIL TO:#0\nINVALID USER"},
    {"@77", 1, "E-MAIL TO:#0\nINVALID USER"},
    {"# 5", 1, "E-MAIL TO:#0\nINVALID USER"},
    {"#0@77", 1, "E-MAIL TO:#0@77\nINVALID USER"},
    {"#123456", 1, "E-MAIL TO:#0\nINVALID USER"},
    {"#5@77", 0, "E-MAIL TO:#5@77\nTHIS BBS ISN'T IN WWIVNET -INVALID EMAIL"},
};

TEST_F(Mail, RefusedAddressesChangeNothing) {
    for (const RefusedCase& c : REFUSED_MAIL) {
        set_node(c.node);
        console.shown();
        const std::string before = host_state();
        EXPECT_FALSE(mail(c.to)) << c.to;
        EXPECT_EQ(host_state(), before) << c.to;
        EXPECT_NE(shown().find(c.shown), std::string::npos) << c.to;
    }
}

TEST_F(Mail, MissingMailStoreRefusesWithoutRaisingTheCount) {
    std::remove(bbs.file("MSGS/EMAIL.DAT").c_str());
    const std::string before = host_state();
    EXPECT_FALSE(mail("#5"));
    EXPECT_EQ(host_state(), before);
    EXPECT_NE(shown().find("Cannot Access EMAIL.DAT"), std::string::npos);
}

TEST_F(Mail, NoWriteCountsAddressedMailSilently) {
    door.no_write = 1;
    const std::string before = host_state();
    console.shown();
    EXPECT_TRUE(mail("#5"));
    EXPECT_TRUE(mail("#5@77"));
    EXPECT_EQ(console.shown(), "");
    EXPECT_FALSE(mail("SYSOP"));
    EXPECT_EQ(host_state(), before);
}

}  // namespace
