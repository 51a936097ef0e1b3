// SPDX-License-Identifier: Apache-2.0
// Packets built while another node posts into a full sub: every post of the sub that the scan
// saw must reach the packet with its own whole text, none may be missing between the first and
// the last packed, and the sub's pointer must stop at the last one packed. The other node's
// posts remove the oldest post each time, so its blocks are freed and taken by the next post.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "download/qwk_layout.h"
#include "download/scan.h"
#include "host/edition.h"
#include "host/host_files.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/core/local_console.h"
#include "tests/reliability/host_readback.h"
#include "tests/reliability/run_tool.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

using test_support::read_file;

constexpr int MAX_POSTS = 60;  // the sub holds MAX_POSTS - 1 posts once full
constexpr int REPLIES = 400;   // posted by the other node during the builds

// Post i's text: 1 to 7 blocks of lines that each name the post and the line, so a text that
// lost or took another post's blocks cannot pass for its own.
std::vector<std::string> body_lines(int i) {
    std::vector<std::string> lines;
    const int count = 6 + (i % 7) * 9;
    for (int j = 0; j < count; ++j)
        lines.push_back("Post " + std::to_string(i) + " line " + std::to_string(j) + " " +
                        std::string(static_cast<std::size_t>(20 + (i * 7 + j) % 30),
                                    static_cast<char>('a' + j % 26)));
    return lines;
}

std::string host_text(int i) {
    std::string t = "Other Node #2\r\nSat Jan 04 12:34:56 1992\r\n";
    for (const std::string& line : body_lines(i)) t += line + "\r\n";
    return t;
}

std::string title_of(int i) {
    return "Race " + std::to_string(i);
}

// One post as an import makes it, in one change: the text stored, in a full sub the oldest post
// removed and its text freed, the serial counted.
bool post_one(const HostContext& ctx, const SubBoard& sub, int i) {
    HostTransaction tx(ctx);
    if (!tx.begin().ok()) return false;
    HostStatus status;
    int status_h = -1;
    if (!read_host_status(tx, status, status_h).ok()) return false;
    PostIndex posts;
    int index_h = -1;
    if (!read_post_index(tx, sub, posts, index_h).ok()) return false;
    const int n = posts.count;
    MessageRef ref{text_store::STORAGE_BLOCKS, 0};
    if (!write_text(tx, sub.file_name(), host_text(i), ref, true).ok()) return false;
    PostHeader& post = posts.records[static_cast<std::size_t>(n + 1)];
    post = PostHeader{};
    post.set_title(title_of(i));
    post.set_owner_user(2);
    post.set_qscan_number(status.qscan_serial());
    ref.to_bytes(post.message());
    int first = n + 1, count = n + 1;
    if (n + 1 >= sub.max_posts()) {
        const MessageRef oldest = MessageRef::from_bytes(posts.records[1].message());
        for (int k = 1; k <= n; ++k)
            posts.records[static_cast<std::size_t>(k)] =
                posts.records[static_cast<std::size_t>(k + 1)];
        first = 1;
        count = n;
        if (!delete_text(tx, oldest, sub.file_name()).ok()) return false;
    }
    posts.records[0].set_owner_user(static_cast<uint16_t>(count));
    posts.count = count;
    HostStatus next = status;
    next.set_qscan_serial(status.qscan_serial() + 1);
    next.set_post_count(static_cast<uint16_t>(status.post_count() + 1));
    return write_status_counters(tx, status_h, next).ok() &&
           write_post_records(tx, index_h, posts, first, count, n).ok() && tx.commit().ok();
}

struct Packed {
    int post = -1;  // the number its subject names
    bool whole = false;
};

// The records of MESSAGES.DAT in the work directory: which post each is and whether its body is
// that post's text, line for line.
std::vector<Packed> packed_posts(const std::string& messages) {
    std::vector<Packed> out;
    for (std::size_t at = qwk::BLOCK_SIZE; at + qwk::BLOCK_SIZE <= messages.size();) {
        const std::string subject =
            reliability::trimmed(messages.substr(at + qwk::SUBJECT, qwk::SUBJECT_LEN));
        const int blocks = std::atoi(messages.substr(at + qwk::BLOCKS, qwk::BLOCKS_LEN).c_str());
        if (blocks < 1) break;
        std::string body = messages.substr(at + qwk::BLOCK_SIZE,
                                           static_cast<std::size_t>(blocks - 1) * qwk::BLOCK_SIZE);
        body.erase(body.find_last_not_of(' ') + 1);
        Packed p;
        if (subject.rfind("Race ", 0) == 0) p.post = std::atoi(subject.c_str() + 5);
        std::string want;
        for (const std::string& line : body_lines(p.post)) want += line + "\xE3";
        p.whole = p.post >= 0 && body == want;
        out.push_back(p);
        at += static_cast<std::size_t>(blocks) * qwk::BLOCK_SIZE;
    }
    return out;
}

TEST(PacketBesideImport, EveryPackedPostIsWholeAndThePointerPassesNoneLeftOut) {
    // The BBS is made by mkbbs, a process of its own, and the other node forked before this one
    // changes anything: a lock is held per open file, and the journal that a change here had
    // opened would be shared with the child, whose changes this one would then not wait for.
    test_support::TempDir bbs;
    ASSERT_EQ(
        reliability::run_tool(reliability::built("mkbbs"),
                              {"--edition", std::to_string(CORVIDEX_EDITION), bbs.path()}, "/")
            .exit_code,
        0);
    DoorState door;
    ASSERT_EQ(dos::set_current_dir(bbs.path()), 0);
    door.start_dir = dos::current_dir();
    const std::string config = read_file(bbs.file("CONFIG.DAT"));
    ASSERT_GE(config.size(), door.host_config.bytes.size());
    std::copy_n(config.begin(), door.host_config.bytes.size(), door.host_config.bytes.begin());
    ASSERT_TRUE(read_user_record(door, demo::CALLER_USER, door.host_user).ok());
    door.user_number = demo::CALLER_USER;
    load_user_fields(door);
    door_test::LocalConsole screen{door};
    // The test's clock runs fast: on a loaded machine one change of the other node could outlast
    // the usual wait, and a sub not scanned would prove nothing here.
    host_files::set_lock_wait_override(24 * 3600);

    // One sub, filled to the top before the other node starts.
    SubBoard sub;
    sub.set_name("Race Sub");
    sub.set_file_name("RACE");
    sub.set_read_sl(10);
    sub.set_post_sl(10);
    sub.set_max_posts(MAX_POSTS);
    sub.set_storage_type(text_store::STORAGE_BLOCKS);
    ASSERT_TRUE(test_support::write_file(
        bbs.file("DATA/SUBS.DAT"),
        std::string(reinterpret_cast<const char*>(sub.bytes.data()), sub.bytes.size())));
    door.door_user.set_qscan(0, 1);
    set_qscan_pointer(door.user, 0, 0);
    door.user.mail_waiting = 0;
    const HostContext ctx = door_host_context(door);
    HostStatus status;
    ASSERT_TRUE(read_host_status(ctx, status).ok());
    const uint32_t serial_of_0 = status.qscan_serial();

    const pid_t other_node = fork();
    ASSERT_GE(other_node, 0);
    if (other_node == 0) {
        PostIndex none;
        if (!write_post_index(door, sub, none, 0, true).ok()) _exit(2);
        for (int i = 0; i < MAX_POSTS - 1 + REPLIES; ++i)
            if (!post_one(ctx, sub, i)) _exit(1);
        _exit(0);
    }
    // Builds start once the sub is full.
    const std::string index_path = bbs.file("DATA/RACE.SUB");
    ASSERT_TRUE(test_support::waited_for("the sub to fill up", [&] {
        return reliability::posts_of(index_path).size() == static_cast<std::size_t>(MAX_POSTS - 1);
    }));

    int builds = 0, status_code = -1;
    bool ended = false;
    // Builds until the other node is done, and once more after.
    while (!ended && builds < 100000) {
        ended = waitpid(other_node, &status_code, WNOHANG) == other_node;
        door.pending_user = door.user;
        screen.shown();
        PacketBuild build;
        ASSERT_EQ(scan_packet(door, build, door.user_number), 0);
        ASSERT_EQ(build.messages.close(), 0);
        ++builds;
        SCOPED_TRACE("build " + std::to_string(builds));

        const std::vector<Packed> packed = packed_posts(read_file(bbs.file("TEMP/messages.dat")));
        EXPECT_EQ(build.damaged, 0);
        // The sub held MAX_POSTS - 1 posts at every moment a change was not half made.
        ASSERT_EQ(packed.size(), static_cast<std::size_t>(MAX_POSTS - 1)) << screen.shown();
        for (std::size_t k = 0; k < packed.size(); ++k) {
            EXPECT_TRUE(packed[k].whole) << "post " << packed[k].post;
            if (k > 0) {
                EXPECT_EQ(packed[k].post, packed[k - 1].post + 1);
            }
        }
        EXPECT_EQ(qscan_pointer(door.pending_user, 0),
                  serial_of_0 + static_cast<uint32_t>(packed.back().post));
        if (::testing::Test::HasFailure()) break;
    }
    if (!ended) {
        ASSERT_EQ(waitpid(other_node, &status_code, 0), other_node);
    }
    ASSERT_TRUE(WIFEXITED(status_code));
    EXPECT_EQ(WEXITSTATUS(status_code), 0);
    EXPECT_GE(builds, 2);
}

}  // namespace
