// SPDX-License-Identifier: Apache-2.0
// Reply imports on several nodes of one BBS: a caller who stops reading holds no lock another
// node waits for, and the same packet sent on several nodes at once stores each reply once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host/edition.h"
#include "host/host_records.h"
#include "tests/reliability/door_driver.h"
#include "tests/reliability/host_readback.h"
#include "tests/reliability/reply_packet.h"
#include "tests/reliability/run_tool.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"
#include "tools/mkbbs/demo_bbs.h"

namespace {

using namespace reliability;

std::string own_door() {
    return built(USER_RECORD_SIZE == 832 ? "corvidex64" : "corvidex32");
}

std::string marker(const std::string& node, int i) {
    char s[40];
    std::snprintf(s, sizeof s, "%s reply %04d", node.c_str(), i);
    return s;
}

// `n` public replies to the local and the network sub, each body naming itself.
std::vector<Reply> replies_of(const std::string& node, int n) {
    const std::string eol(1, static_cast<char>(0xE3));
    std::vector<Reply> out;
    for (int i = 0; i < n; ++i)
        out.push_back({false, "ALL", marker(node, i), i % 2 ? demo::SUB_NETCHAT : demo::SUB_GENERAL,
                       "Body of " + marker(node, i) + "." + eol});
    return out;
}

// A node's work directory holding MY_GREAT.REP with the replies.
std::string node_dir(const std::string& root, const std::string& name,
                     const std::vector<Reply>& replies) {
    const std::string dir = root + "/" + name;
    EXPECT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    EXPECT_TRUE(test_support::write_file(dir + "/MY_GREAT.MSG", reply_messages(replies)));
    EXPECT_EQ(
        system(("cd '" + dir + "' && zip -q MY_GREAT.REP MY_GREAT.MSG && rm MY_GREAT.MSG").c_str()),
        0);
    return dir;
}

std::unique_ptr<DoorDriver> door_at_menu(const std::string& root, const std::string& work,
                                         const std::string& lock_wait) {
    auto d = std::make_unique<DoorDriver>(
        own_door(), std::vector<std::string>{"LOCAL"}, root,
        test_support::EnvList{{"CORVIDEX", work}, {"CORVIDEX_LOCK_WAIT", lock_wait}});
    EXPECT_TRUE(d->reach_menu()) << d->output;
    return d;
}

int imported_count(const std::string& output) {
    std::smatch m;
    return std::regex_search(output, m, std::regex(R"((\d+) New)")) ? std::stoi(m[1]) : 0;
}

// The process sleeps writing into a pipe nobody reads.
bool blocked_writing(pid_t pid) {
    const std::string wchan = test_support::read_file("/proc/" + std::to_string(pid) + "/wchan");
    return wchan.find("pipe_write") != std::string::npos;
}

// Finishes an upload item: back at the menu, quit, and the whole output.
std::string finish(DoorDriver& d) {
    EXPECT_TRUE(d.wait_for("(Select 1-6 or Q to Quit)>", std::chrono::seconds(240))) << d.output;
    d.send("Q");
    d.wait_exit();
    return d.output;
}

TEST(ImportLocks, ACallerWhoStopsReadingHoldsUpNoOtherNode) {
    test_support::TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    const std::string root = bbs.root();
    ASSERT_TRUE(set_posts_per_day(root, 50, 60000));
    // Enough replies that their lines overflow the pipe to a reader who has stopped.
    constexpr int STALLED_REPLIES = 1500, OTHER_REPLIES = 14;
    const std::string stalled_dir = node_dir(root, "NODE1", replies_of("N1", STALLED_REPLIES));
    const std::string other_dir = node_dir(root, "NODE2", replies_of("N2", OTHER_REPLIES));

    auto stalled = door_at_menu(root, stalled_dir, "30");
    // The second node waits for a lock at most a few door-clock seconds: only for file work.
    auto other = door_at_menu(root, other_dir, "3");
    stalled->send("3");
    ASSERT_TRUE(test_support::waited_for("the stalled caller's door to block on its line", [&] {
        return blocked_writing(stalled->pid());
    })) << stalled->output;

    other->send("3");
    const std::string shown = finish(*other);
    EXPECT_EQ(shown.find("busy on another node"), std::string::npos) << shown;
    EXPECT_EQ(imported_count(shown), OTHER_REPLIES) << shown;
    // The stalled caller reads again: his import was whole all along.
    EXPECT_EQ(imported_count(finish(*stalled)), STALLED_REPLIES);
    const ToolRun check = bbscheck(root);
    EXPECT_EQ(check.exit_code, 0) << check.output;
}

TEST(ImportLocks, OnePacketOnThreeNodesAtOnceStoresEachReplyOnce) {
    test_support::TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    const std::string root = bbs.root();
    ASSERT_TRUE(set_posts_per_day(root, 50, 1000));
    constexpr int NODES = 3, REPLIES = 15;
    const std::vector<Reply> replies = replies_of("Same", REPLIES);
    const std::string user_lst = root + "/DATA/USER.LST";
    const uint32_t posted0 = user_field(user_lst, demo::CALLER_USER, user_lst::MESSAGES_POSTED, 2);

    std::vector<std::unique_ptr<DoorDriver>> doors;
    for (int k = 0; k < NODES; ++k)
        doors.push_back(
            door_at_menu(root, node_dir(root, "NODE" + std::to_string(k + 1), replies), "100000"));
    for (auto& d : doors) d->send("3");
    int imported = 0;
    for (auto& d : doors) imported += imported_count(finish(*d));
    EXPECT_EQ(imported, REPLIES);

    int stored = 0;
    for (int s : {demo::SUB_GENERAL, demo::SUB_NETCHAT})
        for (const PostSeen& p : posts_of(root + "/DATA/" + (s ? "NETCHAT" : "GENERAL") + ".SUB"))
            stored += p.title.find("Same reply") != std::string::npos;
    EXPECT_EQ(stored, REPLIES);
    // The caller's count went in with the replies: once each.
    EXPECT_EQ(user_field(user_lst, demo::CALLER_USER, user_lst::MESSAGES_POSTED, 2),
              posted0 + REPLIES);
}

}  // namespace
