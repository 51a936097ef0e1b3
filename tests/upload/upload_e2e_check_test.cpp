// SPDX-License-Identifier: Apache-2.0
// The checking half of the MultiMail upload run (tests/e2e/upload_multimail_test.sh): given the
// demo BBS before and after a local upload of MultiMail's reply packet, every host file holds
// what the replies prescribe, read back through the door's own readers. A test only where the
// script names the directories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "download/qwk_layout.h"
#include "host/email.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/door_user_file.h"
#include "tests/support/env_test.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_network.h"
#include "upload/net_output.h"

namespace {

struct Reply {
    QwkHeader header;
    std::string body;  // as the host stores it: 0xE3 made CR LF
};

std::vector<Reply> replies_in(const std::string& msg) {
    std::vector<Reply> out;
    std::size_t at = qwk::BLOCK_SIZE;
    while (at + qwk::BLOCK_SIZE <= msg.size()) {
        Reply r;
        std::copy_n(msg.begin() + static_cast<long>(at), qwk::BLOCK_SIZE, r.header.bytes.begin());
        const long blocks = r.header.block_count();
        if (blocks < 1) break;
        for (char c : msg.substr(at + qwk::BLOCK_SIZE,
                                 static_cast<std::size_t>(blocks - 1) * qwk::BLOCK_SIZE))
            r.body +=
                static_cast<uint8_t>(c) == qwk::LINE_END ? std::string("\r\n") : std::string(1, c);
        at += static_cast<std::size_t>(blocks) * qwk::BLOCK_SIZE;
        out.push_back(r);
    }
    return out;
}

const Reply* find_reply(const std::vector<Reply>& all, const std::string& subject) {
    for (const Reply& r : all)
        if (r.header.trimmed(qwk::SUBJECT, qwk::SUBJECT_LEN) == subject) return &r;
    return nullptr;
}

// The text the door must have stored for a reply.
void expect_text(const std::string& text, const Reply& r) {
    const std::regex shape(
        "John Doe #2 @1\r\n(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [0-3][0-9] "
        "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] [12][0-9]{3}\r\n");
    ASSERT_GT(text.size(), 42u);
    EXPECT_TRUE(std::regex_match(text.substr(0, 42), shape)) << text.substr(0, 42);
    EXPECT_EQ(text.substr(42), "Response To: " + std::string(r.header.field(qwk::TO, qwk::TO_LEN)) +
                                   "\r\n\r\n" + r.body + "\r\nCorvidex 4.1: MY GREAT BBS - @1");
}

struct Bbs {
    std::string root;
    SubBoard sub(const DoorState& door, int i) const {
        std::vector<SubBoard> subs;
        read_subs(door, subs);
        return subs.at(static_cast<std::size_t>(i));
    }
    // Makes the BBS current with its CONFIG.DAT in `door`.
    void enter(DoorState& door) const {
        ASSERT_EQ(dos::set_current_dir(root), 0);
        test_support::read_file(root + "/CONFIG.DAT")
            .copy(reinterpret_cast<char*>(door.host_config.bytes.data()),
                  door.host_config.bytes.size());
    }
};

void host_files_after_the_multimail_upload() {
    const char* before_dir = std::getenv("CORVIDEX_UPLOAD_BEFORE");
    const char* after_dir = std::getenv("CORVIDEX_UPLOAD_AFTER");
    ASSERT_TRUE(before_dir && after_dir) << "CORVIDEX_UPLOAD_BEFORE and _AFTER name the BBSes";
    DoorState door;
    Bbs before{before_dir}, after{after_dir};
    const std::vector<Reply> replies =
        replies_in(test_support::read_file(after.root + "/TEMP/MY_GREAT.MSG"));
    ASSERT_EQ(replies.size(), 6u) << "MultiMail wrote another set of replies";
    const Reply* local = find_reply(replies, "Local public reply");
    const Reply* network = find_reply(replies, "Network public reply");
    const Reply* mail = find_reply(replies, "Private local");
    const Reply* remote = find_reply(replies, "Private remote");
    ASSERT_TRUE(local && network && mail && remote);

    before.enter(door);
    PostIndex general0, netchat0;
    read_post_index(door, before.sub(door, demo::SUB_GENERAL), general0);
    read_post_index(door, before.sub(door, demo::SUB_NETCHAT), netchat0);
    HostStatus status0;
    ASSERT_TRUE(read_host_status(door, status0).ok());
    std::vector<MailHeader> mail0;
    read_mail_headers(door, mail0);
    HostUser caller0, low0;
    ASSERT_TRUE(read_user_record(door, demo::CALLER_USER, caller0).ok());
    ASSERT_TRUE(read_user_record(door, demo::LOW_USER, low0).ok());

    after.enter(door);
    // Posts: one each, serial numbers in reply order, texts in the subs' stores.
    PostIndex general, netchat;
    read_post_index(door, after.sub(door, demo::SUB_GENERAL), general);
    read_post_index(door, after.sub(door, demo::SUB_NETCHAT), netchat);
    ASSERT_EQ(general.count, general0.count + 1);
    ASSERT_EQ(netchat.count, netchat0.count + 1);
    const PostHeader& g = general.records[static_cast<std::size_t>(general.count)];
    const PostHeader& n = netchat.records[static_cast<std::size_t>(netchat.count)];
    EXPECT_EQ(g.title(), std::string(local->header.field(qwk::SUBJECT, qwk::SUBJECT_LEN)));
    EXPECT_EQ(g.owner_user(), demo::CALLER_USER);
    EXPECT_EQ(g.status(), 0);
    EXPECT_EQ(g.qscan_number(), status0.qscan_serial());
    EXPECT_EQ(n.qscan_number(), status0.qscan_serial() + 1);
    const std::string g_text = read_text(door, "GENERAL", MessageRef::from_bytes(g.message()));
    const std::string n_text = read_text(door, "NETCHAT", MessageRef::from_bytes(n.message()));
    expect_text(g_text, *local);
    expect_text(n_text, *network);
    HostStatus status;
    ASSERT_TRUE(read_host_status(door, status).ok());
    EXPECT_EQ(status.qscan_serial(), status0.qscan_serial() + 2);
    EXPECT_EQ(status.post_count(), status0.post_count() + 2);

    // Local mail in the e-mail base; the receiver's count.
    std::vector<MailHeader> mails;
    read_mail_headers(door, mails);
    const std::size_t slot = new_mail_slot(mail0);
    ASSERT_GT(mails.size(), slot);
    const MailHeader& m = mails[slot];
    EXPECT_EQ(m.to_user(), demo::LOW_USER);
    EXPECT_EQ(m.to_sys(), 0);
    EXPECT_EQ(m.from_user(), demo::CALLER_USER);
    EXPECT_EQ(m.title(), std::string(mail->header.field(qwk::SUBJECT, qwk::SUBJECT_LEN)));
    expect_text(read_text(door, EMAIL_STORE, m.message()), *mail);
    HostUser caller, low;
    ASSERT_TRUE(read_user_record(door, demo::CALLER_USER, caller).ok());
    ASSERT_TRUE(read_user_record(door, demo::LOW_USER, low).ok());
    EXPECT_EQ(low.bytes[user_lst::MAIL_WAITING], low0.bytes[user_lst::MAIL_WAITING] + 1);
    EXPECT_EQ(le::get16(caller.bytes.data(), user_lst::MESSAGES_POSTED),
              le::get16(caller0.bytes.data(), user_lst::MESSAGES_POSTED) + 4);
    EXPECT_EQ(le::get16(caller.bytes.data(), user_lst::NET_POSTS),
              le::get16(caller0.bytes.data(), user_lst::NET_POSTS) + 1);

    // Network output: the post to the subscribers and to the host, the mail to node 77.
    const std::string p1 = test_support::read_file(after.root + "/DATA/P1.NET");
    const std::string n_out = n.title() + std::string(1, '\0') + n_text;
    ASSERT_EQ(p1.size(), 2 * net_header::SIZE + 4 + 2 * n_out.size());
    NetHeader h1, h2, h0;
    std::copy_n(p1.begin(), net_header::SIZE, h1.bytes.begin());
    std::copy_n(p1.begin() + static_cast<long>(net_header::SIZE + 4 + n_out.size()),
                net_header::SIZE, h2.bytes.begin());
    EXPECT_EQ(h1.message_kind(), NET_KIND_POST);
    EXPECT_EQ(h1.node_list_count(), 2);
    EXPECT_EQ(p1.substr(net_header::SIZE, 4),
              std::string("\x4d\x00\xc8\x00", 4));  // nodes 77 and 200
    EXPECT_EQ(p1.substr(net_header::SIZE + 4, n_out.size()), n_out);
    EXPECT_EQ(h1.message_subkind(), 1);
    EXPECT_EQ(h1.date(), n.date());
    EXPECT_EQ(h2.message_kind(), NET_KIND_HOST_POST);
    EXPECT_EQ(h2.dest_node(), demo::NET1_HOST);
    const std::string p0 = test_support::read_file(after.root + "/DATA/P0.NET");
    ASSERT_GE(p0.size(), net_header::SIZE);
    std::copy_n(p0.begin(), net_header::SIZE, h0.bytes.begin());
    EXPECT_EQ(h0.dest_node(), 77);
    EXPECT_EQ(h0.dest_user(), demo::LOW_USER);
    EXPECT_EQ(h0.origin_node(), demo::NODE_NUMBER);
    EXPECT_EQ(h0.origin_user(), demo::CALLER_USER);
    EXPECT_EQ(h0.message_kind(), NET_KIND_EMAIL);
    const std::string p0_text = p0.substr(net_header::SIZE);
    ASSERT_EQ(p0_text.size(), h0.text_length());
    EXPECT_EQ(p0_text.substr(0, 26),
              std::string(remote->header.field(qwk::SUBJECT, qwk::SUBJECT_LEN)) + '\0');
    expect_text(p0_text.substr(26), *remote);

    // The offline configuration: area 9 dropped, area 11 added, nothing posted for them.
    const auto saved = test_support::door_users_named(after.root + "/corvidex.usr", "JOHN DOE");
    for (const DoorUser& r : saved) {
        EXPECT_EQ(r.qscan(demo::SUB_NEAR_FULL), 0);
        EXPECT_EQ(r.qscan(demo::SUB_NO_STORE), 1);
    }
    EXPECT_FALSE(saved.empty());

    // Nothing else of the host changed.
    const std::set<std::string> changed = {
        "DATA/GENERAL.SUB", "DATA/NETCHAT.SUB", "DATA/STATUS.DAT", "DATA/EMAIL.DAT",
        "DATA/USER.LST",    "DATA/P0.NET",      "DATA/P1.NET",     "MSGS/GENERAL.DAT",
        "MSGS/NETCHAT.DAT", "MSGS/EMAIL.DAT"};
    for (const char* dir : {"DATA", "MSGS"}) {
        auto a = test_support::snapshot_tree(before.root + "/" + dir),
             b = test_support::snapshot_tree(after.root + "/" + dir);
        for (auto* t : {&a, &b})
            for (auto it = t->begin(); it != t->end();)
                it = changed.count(std::string(dir) + "/" + it->first) ? t->erase(it)
                                                                       : std::next(it);
        EXPECT_EQ(test_support::diff_trees(a, b), "") << dir;
    }
}

// The checking half of tests/e2e/upload_multimail_qwke_test.sh: MultiMail's QWKE reply stored
// with its whole subject, the "Subject: " line not in the text, area 9 out of the q-scan.
void reply_from_multimail() {
    const char* after_dir = std::getenv("CORVIDEX_QWKE_AFTER");
    const char* subject = std::getenv("CORVIDEX_QWKE_SUBJECT");
    ASSERT_TRUE(after_dir && subject)
        << "CORVIDEX_QWKE_AFTER and _SUBJECT name the BBS and subject";
    DoorState door;
    Bbs after{after_dir};
    after.enter(door);
    PostIndex general;
    read_post_index(door, after.sub(door, demo::SUB_GENERAL), general);
    ASSERT_GE(general.count, 1);
    const PostHeader& g = general.records[static_cast<std::size_t>(general.count)];
    EXPECT_EQ(g.title(), subject);
    const std::string text = read_text(door, "GENERAL", MessageRef::from_bytes(g.message()));
    EXPECT_EQ(text.find("Subject:"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\r\nA reply with a long subject.\r\n"), std::string::npos) << text;

    const auto saved = test_support::door_users_named(after.root + "/corvidex.usr", "JOHN DOE");
    for (const DoorUser& r : saved) {
        EXPECT_EQ(r.qscan(demo::SUB_NEAR_FULL), 0);
        EXPECT_EQ(r.qscan(demo::SUB_GENERAL), 1);
    }
    EXPECT_FALSE(saved.empty());
}

[[maybe_unused]] const bool upload_check_registered = test_support::register_when_set(
    "CORVIDEX_UPLOAD_AFTER", "UploadCheck", "HostFilesAfterTheMultiMailUpload",
    host_files_after_the_multimail_upload, __FILE__, __LINE__);
[[maybe_unused]] const bool qwke_check_registered =
    test_support::register_when_set("CORVIDEX_QWKE_AFTER", "QwkeUploadCheck", "ReplyFromMultiMail",
                                    reply_from_multimail, __FILE__, __LINE__);

}  // namespace
