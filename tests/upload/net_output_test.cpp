// SPDX-License-Identifier: Apache-2.0
// Outbound network records: who a network post is addressed to, the host node lookup, the text
// limit, network e-mail, and no-write mode.
#include "upload/net_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/door_state.h"
#include "tests/support/test_support.h"

namespace {

using test_support::TestBbs;

struct NetRecord {
    NetHeader header;
    std::vector<uint16_t> nodes;
    std::string text;
};

// Every record of an outbound file, checking that they follow each other without gaps.
std::vector<NetRecord> read_records(const std::string& path) {
    const std::string bytes = test_support::read_file(path);
    std::vector<NetRecord> out;
    std::size_t at = 0;
    while (at + net_header::SIZE <= bytes.size()) {
        NetRecord r;
        std::copy_n(bytes.begin() + static_cast<long>(at), net_header::SIZE,
                    r.header.bytes.begin());
        at += net_header::SIZE;
        for (int i = 0; i < r.header.node_list_count(); ++i, at += 2)
            r.nodes.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                                    static_cast<uint8_t>(bytes[at + 1]) << 8));
        r.text = bytes.substr(at, r.header.text_length());
        at += r.header.text_length();
        out.push_back(r);
    }
    EXPECT_EQ(at, bytes.size()) << "a torn record at the end of " << path;
    return out;
}

void set_node(DoorState& door, uint16_t node) {
    le::put16(door.host_config.bytes.data(), config_dat::NODE_NUMBER, node);
}

SubBoard net_sub(uint16_t net_type) {
    SubBoard s;
    s.set_name("Net Sub");
    s.set_file_name("NETSUB");
    s.set_net_type(net_type);
    return s;
}

PostHeader new_post(uint16_t owner_sys = 0) {
    PostHeader p;
    p.set_title("A network post title     ");
    p.set_owner_user(12);
    p.set_owner_sys(owner_sys);
    p.set_date(700000000);
    return p;
}

struct Expected {
    uint16_t kind;
    uint16_t dest_node;
    std::vector<uint16_t> nodes;
};

struct AddressCase {
    const char* why;
    const char* subscribers;  // N7.NET, nullptr: missing
    const char* nnall;        // NNALL.NET
    const char* nn7;          // NN7.NET
    int bbsdata_records;      // -1: no BBSDATA.NET
    uint16_t owner_sys;
    std::vector<Expected> records;
};

const AddressCase ADDRESS_CASES[] = {
    {"own node left out", "1 5 9", nullptr, nullptr, 5, 0, {{NET_KIND_POST, 0, {1, 9}}}},
    {"subscribers and the host",
     "1 5 9",
     "7 100\r\n",
     nullptr,
     5,
     0,
     {{NET_KIND_POST, 0, {1, 9}}, {NET_KIND_HOST_POST, 100, {}}}},
    {"later NNALL line wins",
     nullptr,
     "7 100\r\n8 150\r\n7 200\r\n",
     nullptr,
     5,
     0,
     {{NET_KIND_HOST_POST, 200, {}}}},
    {"NNALL words split by tabs",
     nullptr,
     "  7\t\t250 trailing words\n",
     nullptr,
     5,
     0,
     {{NET_KIND_HOST_POST, 250, {}}}},
    {"host from NN7 after the own node",
     nullptr,
     "8 100\r\n",
     "5 300",
     5,
     0,
     {{NET_KIND_HOST_POST, 300, {}}}},
    {"only the own node subscribes", "5", nullptr, nullptr, 5, 0, {}},
    {"nothing known: nothing goes out", nullptr, nullptr, nullptr, 5, 0, {}},
    {"duplicates kept, any separators",
     "1,1;;9\r\n",
     nullptr,
     nullptr,
     5,
     0,
     {{NET_KIND_POST, 0, {1, 1, 9}}}},
    {"author's node left out", "1 9 4", nullptr, nullptr, 5, 9, {{NET_KIND_POST, 0, {1, 4}}}},
    {"numbers above 16 bits are no nodes",
     "70000 9 123456",
     nullptr,
     nullptr,
     5,
     0,
     {{NET_KIND_POST, 0, {9}}}},
    {"list cut at node count plus 2",
     "1 2 3 4 6 7",
     nullptr,
     nullptr,
     1,
     0,
     {{NET_KIND_POST, 0, {1, 2, 3}}}},
    {"no BBSDATA.NET: two nodes", "1 2 3 4", nullptr, nullptr, -1, 0, {{NET_KIND_POST, 0, {1, 2}}}},
};

TEST(NetOutput, PostRecordsAddressedFromTheNodeLists) {
    for (const AddressCase& c : ADDRESS_CASES) {
        TestBbs bbs;
        DoorState& door = bbs.state();
        ASSERT_TRUE(bbs.ok());
        set_node(door, 5);
        const std::string data = bbs.file("DATA/");
        for (const char* f : {"N7.NET", "NNALL.NET", "NN7.NET", "BBSDATA.NET", "P1.NET"})
            std::remove((data + f).c_str());
        if (c.subscribers) test_support::write_file(data + "N7.NET", c.subscribers);
        if (c.nnall) test_support::write_file(data + "NNALL.NET", c.nnall);
        if (c.nn7) test_support::write_file(data + "NN7.NET", c.nn7);
        if (c.bbsdata_records >= 0)
            test_support::write_file(
                data + "BBSDATA.NET",
                std::string(static_cast<std::size_t>(c.bbsdata_records) * 68, 'x'));

        const std::string text = "John Doe #12 @5\r\nbody\r\nCorvidex 4.1: MY GREAT BBS - @5";
        send_post_to_network(door, new_post(c.owner_sys), net_sub(7), text);

        auto got = read_records(data + "P1.NET");
        ASSERT_EQ(got.size(), c.records.size()) << c.why;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const NetHeader& h = got[i].header;
            EXPECT_EQ(h.message_kind(), c.records[i].kind) << c.why;
            EXPECT_EQ(h.dest_node(), c.records[i].dest_node) << c.why;
            EXPECT_EQ(got[i].nodes, c.records[i].nodes) << c.why;
            EXPECT_EQ(h.dest_user(), 0) << c.why;
            EXPECT_EQ(h.origin_node(), c.owner_sys ? c.owner_sys : 5) << c.why;
            EXPECT_EQ(h.origin_user(), 12) << c.why;
            EXPECT_EQ(h.message_subkind(), 7) << c.why;
            EXPECT_EQ(h.date(), 700000000u) << c.why;
            EXPECT_EQ(h.packing_method(), 0) << c.why;
            EXPECT_EQ(got[i].text, std::string("A network post title     ") + '\0' + text) << c.why;
        }
    }
}

TEST(NetOutput, HostLookupReadsLongNnallLinesInPieces) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    set_node(door, 5);
    // The second piece of an over-long line starts with "7 400" and counts as a line of its own.
    std::string line = "9 100" + std::string(114, ' ') + "7 400\r\n";
    test_support::write_file(bbs.file("DATA/NNALL.NET"), line);
    EXPECT_EQ(find_net_host(door, net_sub(7)), 400);
    EXPECT_EQ(find_net_host(door, net_sub(9)), 100);
    EXPECT_EQ(find_net_host(door, net_sub(3)), 0);
}

TEST(NetOutput, LongTextIsCutAtTheLimit) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    set_node(door, 5);
    test_support::write_file(bbs.file("DATA/N7.NET"), "9");
    std::string text(40000, 'a');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    PostHeader post = new_post();
    post.set_title(std::string(25, 'T'));
    send_post_to_network(door, post, net_sub(7), text);
    auto got = read_records(bbs.file("DATA/P1.NET"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header.text_length(), NET_TEXT_LIMIT);
    EXPECT_EQ(got[0].text, std::string(25, 'T') + '\0' + text.substr(0, 32734));
}

TEST(NetOutput, MailForAnotherNodeGoesToP0) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    set_node(door, 5);
    MailHeader mail;
    mail.set_title("Hello over there         ");
    mail.set_from_user(3);
    mail.set_to_user(12);
    mail.set_to_sys(77);
    mail.set_date(800000000);
    const std::string text = "Pat #3 @5\r\nHi!\r\nCorvidex 4.1: MY GREAT BBS - @5";
    send_mail_to_network(door, mail, text);
    send_mail_to_network(door, mail, text);  // appended, never rewritten

    auto got = read_records(bbs.file("DATA/P0.NET"));
    ASSERT_EQ(got.size(), 2u);
    const NetHeader& h = got[1].header;
    EXPECT_EQ(h.dest_node(), 77);
    EXPECT_EQ(h.dest_user(), 12);
    EXPECT_EQ(h.origin_node(), 5);
    EXPECT_EQ(h.origin_user(), 3);
    EXPECT_EQ(h.message_kind(), NET_KIND_EMAIL);
    EXPECT_EQ(h.message_subkind(), 0);
    EXPECT_EQ(h.node_list_count(), 0);
    EXPECT_EQ(h.date(), 800000000u);
    EXPECT_EQ(h.text_length(), 25 + 1 + text.size());
    EXPECT_EQ(got[1].text, mail.title() + '\0' + text);
    EXPECT_FALSE(test_support::file_exists(bbs.file("DATA/P1.NET")));
}

TEST(NetOutput, NoWriteAppendsNothing) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    set_node(door, 5);
    test_support::write_file(bbs.file("DATA/N7.NET"), "1 9");
    test_support::write_file(bbs.file("DATA/NNALL.NET"), "7 100");
    door.no_write = 1;
    auto before = test_support::snapshot_tree(bbs.root());
    send_post_to_network(door, new_post(), net_sub(7), "text");
    MailHeader mail;
    mail.set_to_user(1);
    mail.set_to_sys(77);
    send_mail_to_network(door, mail, "text");
    EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(bbs.root())), "");
}

}  // namespace
