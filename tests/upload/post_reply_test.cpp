// SPDX-License-Identifier: Apache-2.0
// Posting public replies: the posting rules, the new post record and its text, room in full
// subs, validation and network status, and refusals that leave every host file as it was.
#include "upload/post_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/core/local_console.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"
#include "upload/net_output.h"

namespace {

using test_support::TestBbs;

// Builds the header of a public reply. The conference number is the zero-based position of the sub
// in SUBS.DAT. The fill over the whole block comes first, because it would wipe out fields set
// before it.
QwkHeader reply_to(uint16_t conference, const std::string& subject = "Re: Hello") {
    QwkHeader h;
    h.set_field(0, qwk::BLOCK_SIZE, "");
    h.set_field(qwk::TO, qwk::TO_LEN, "ALL");
    h.set_field(qwk::SUBJECT, qwk::SUBJECT_LEN, subject);
    h.set_conference(conference);
    return h;
}

// Reads SUBS.DAT anew on each call, so that a test sees what is on disk now. A number past the
// last sub throws and fails the test.
SubBoard sub_at(const DoorState& door, int i) {
    std::vector<SubBoard> subs;
    read_subs(door, subs);
    return subs.at(static_cast<std::size_t>(i));
}

// Also reads from disk, so the result shows what a reply really wrote and not what a cache holds.
// In the index, posts are numbered from 1, and record 0 keeps the count in its owner_user field.
PostIndex index_of(const DoorState& door, int i) {
    PostIndex p;
    read_post_index(door, sub_at(door, i), p);
    return p;
}

// The host's message base as files: post indexes, STATUS.DAT, text stores, network output.
test_support::TreeSnapshot host_files(const TestBbs& bbs) {
    auto all = test_support::snapshot_tree(bbs.root());
    // Keeps only paths that begin with DATA or MSGS, so that files left in the work directory
    // don't count as changes to the host.
    test_support::TreeSnapshot host;
    for (auto& [path, bytes] : all)
        if (path.rfind("DATA", 0) == 0 || path.rfind("MSGS", 0) == 0) host[path] = bytes;
    return host;
}

// Each test starts with a demo BBS and the usual caller logged on locally. Tests with tables build
// a further BBS on the same door for each row, since a stored post would change the start of the
// next one.
struct Posting : ::testing::Test {
    door_test::LocalConsole console;
    TestBbs bbs;
    // Refers to the state that bbs holds, so it has to be declared after it.
    DoorState& door = bbs.state();
    void SetUp() override {
        ASSERT_TRUE(bbs.ok());
        door.local_mode = 1;  // the demo BBS came with a fresh door state
        ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    }
    // Sends one reply through post_reply. A test passes a cache when several replies are to act as
    // one import; otherwise each reply stands alone.
    bool post(uint16_t conference, const std::string& text = "body text",
              PostCache* cache = nullptr, const std::string& subject = "Re: Hello") {
        bool stored =
            post_reply(door, reply_to(conference, subject), text, door.user_number, cache);
        dos::set_current_dir(door.start_dir);  // posting leaves the work directory current
        return stored;
    }
};

// A row names a user and a sub from the demo BBS. The last two fields change the loaded user in
// memory and may be left out, which means 0.
struct MayPostCase {
    const char* why;
    int user;
    int sub;
    bool allowed;
    int posts_today = 0;
    uint16_t extra_restrictions = 0;
};

// The caller's limit is 20 posts a day: the 20th is still allowed after 19, and the next one is
// refused. A level with no limit set does not stop a user who has already posted 4. The network
// bits refuse only network subs, so 0x0200 blocks SUB_NETCHAT but not SUB_GENERAL.
const MayPostCase MAY_POST_CASES[] = {
    {"open local sub", demo::CALLER_USER, demo::SUB_GENERAL, true},
    {"posting level 255", demo::CALLER_USER, demo::SUB_ANNOUNCE, false},
    {"network sub", demo::CALLER_USER, demo::SUB_NETCHAT, true},
    {"cannot read: access letter", demo::CALLER_USER, demo::SUB_ACCESS_E, false},
    {"cannot read: age", demo::LOW_USER, demo::SUB_ADULT, false},
    {"cannot read: level", demo::CALLER_USER, demo::SUB_HIGH_LEVEL, false},
    {"letter held", demo::CALLER_USER, demo::SUB_ACCESS_C, true},
    {"no-post restriction", demo::NO_POST_USER, demo::SUB_GENERAL, false},
    {"unvalidated: local sub", demo::RESTRICTED_USER, demo::SUB_GENERAL, true},
    {"unvalidated: network sub", demo::RESTRICTED_USER, demo::SUB_NETCHAT, false},
    {"unvalidated: validated network sub", demo::RESTRICTED_USER, demo::SUB_NET_VALIDATE, false},
    {"daily limit reached", demo::CALLER_USER, demo::SUB_GENERAL, false, 20},
    {"one below the daily limit", demo::CALLER_USER, demo::SUB_GENERAL, true, 19},
    {"level with no posts a day", demo::LOW_USER, demo::SUB_GENERAL, true, 4},
    {"no-net bit 0x0200 on a network sub", demo::CALLER_USER, demo::SUB_NETCHAT, false, 0, 0x0200},
    {"no-net bit 0x0200 on a local sub", demo::CALLER_USER, demo::SUB_GENERAL, true, 0, 0x0200},
    {"no-net bit 0x0100 on a network sub", demo::CALLER_USER, demo::SUB_NET_VALIDATE, false, 0,
     0x0100},
};

TEST_F(Posting, MayPostRules) {
    for (const MayPostCase& c : MAY_POST_CASES) {
        // Loads the user again for each row, because the restriction bits are added with |= and
        // would otherwise carry over to the rows after it.
        ASSERT_EQ(bbs.load_user(c.user), 0);
        door.user.posts_today = static_cast<uint16_t>(c.posts_today);
        door.user.restrictions |= c.extra_restrictions;
        EXPECT_EQ(may_post(door, sub_at(door, c.sub)), c.allowed) << c.why;
    }
}

// Compares the files before and after one post: the index grows by one record, the text can be
// read back through that record, and the counters in STATUS.DAT move on by one.
TEST_F(Posting, NewPostRecordTextAndSerial) {
    HostStatus before;
    ASSERT_TRUE(read_host_status(door, before).ok());
    const int old_count = index_of(door, demo::SUB_GENERAL).count;
    const std::string text = "John Doe #2 @1\r\nline\r\nCorvidex 4.1: MY GREAT BBS - @1";
    ASSERT_TRUE(post(demo::SUB_GENERAL, text, nullptr, "Short"));

    PostIndex p = index_of(door, demo::SUB_GENERAL);
    ASSERT_EQ(p.count, old_count + 1);
    // The count is also stored in record 0, and the host would miss the new post if the two
    // disagreed.
    EXPECT_EQ(p.records[0].owner_user(), old_count + 1);
    const PostHeader& h = p.records[static_cast<std::size_t>(old_count + 1)];
    // The 5 letters and 20 blanks make up the 25 characters of the field.
    EXPECT_EQ(h.title(), "Short" + std::string(20, ' '));  // the whole blank-padded field
    EXPECT_EQ(h.anony(), 0);
    EXPECT_EQ(h.status(), 0);
    EXPECT_EQ(h.owner_sys(), 0);
    EXPECT_EQ(h.owner_user(), demo::CALLER_USER);
    // The post takes the serial as it stood before, and only then does STATUS.DAT move on. With a
    // serial of 500 the post gets 500 and the file says 501.
    EXPECT_EQ(h.qscan_number(), before.qscan_serial());
    // Allows 5 seconds for the time that passes between the post and this check.
    EXPECT_NEAR(static_cast<double>(h.date()), static_cast<double>(std::time(nullptr)), 5);
    MessageRef ref = MessageRef::from_bytes(h.message());
    EXPECT_EQ(ref.storage_type, text_store::STORAGE_BLOCKS);
    EXPECT_EQ(read_text(door, "GENERAL", ref), text);

    HostStatus after;
    ASSERT_TRUE(read_host_status(door, after).ok());
    EXPECT_EQ(after.qscan_serial(), before.qscan_serial() + 1);
    EXPECT_EQ(after.post_count(), before.post_count() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.bytes.data()), 9),
              std::string(reinterpret_cast<const char*>(before.bytes.data()),
                          9));  // host-owned bytes kept
    EXPECT_NE(console.shown().find("Post On: General Discussion"), std::string::npos);
}

// With a shared cache, each reply has to see the changes of the one before it. A stale index would
// put the second post over the first, and a stale status would give both the same serial.
TEST_F(Posting, RepliesOfOneImportShareTheFilesRead) {
    HostStatus before;
    ASSERT_TRUE(read_host_status(door, before).ok());
    PostCache cache;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(post(demo::SUB_GENERAL, "text " + std::to_string(i), &cache));
    // Changing the sub while the cache is in use shows that the index of the first sub is not
    // taken for that of the second.
    ASSERT_TRUE(post(demo::SUB_ACCESS_C, "other sub", &cache));
    PostIndex p = index_of(door, demo::SUB_GENERAL);
    const int n = p.count;
    for (int i = 0; i < 3; ++i) {
        // The three posts are the last ones in the index: with a count of 8 they are records 6, 7
        // and 8.
        const PostHeader& h = p.records[static_cast<std::size_t>(n - 2 + i)];
        EXPECT_EQ(h.qscan_number(), before.qscan_serial() + static_cast<uint32_t>(i));
        EXPECT_EQ(read_text(door, "GENERAL", MessageRef::from_bytes(h.message())),
                  "text " + std::to_string(i));
    }
    HostStatus after;
    ASSERT_TRUE(read_host_status(door, after).ok());
    // Three posts in one sub and one in another: the counters are shared by the whole BBS, so they
    // rise by 4.
    EXPECT_EQ(after.post_count(), before.post_count() + 4);
    EXPECT_EQ(after.qscan_serial(), before.qscan_serial() + 4);
}

// The first post without POST_KEEP is removed, whatever other bits it has: in the third row the
// unvalidated post 2 goes, not post 4. A kept post stays protected if it also waits for the
// network. If all are kept, post 1 goes.
TEST(MakeRoom, FirstPostWithoutKeepGoes) {
    struct Case {
        std::vector<uint8_t> statuses;
        int removed;
    };
    const Case cases[] = {
        {{0, 0, 0}, 1},
        {{POST_KEEP, POST_KEEP, 0}, 3},
        {{POST_KEEP, POST_UNVALIDATED, POST_KEEP, 0}, 2},
        {{POST_KEEP, POST_KEEP, POST_KEEP}, 1},
        {{POST_KEEP | POST_NET_PENDING, POST_NET_PENDING}, 2},
    };
    for (const Case& c : cases) {
        PostIndex p;
        const int n = static_cast<int>(c.statuses.size());
        for (int k = 1; k <= n; ++k) {
            p.records[static_cast<std::size_t>(k)].set_status(
                c.statuses[static_cast<std::size_t>(k - 1)]);
            // Post k gets serial k and a text at location 100 + k, so that the posts left and the
            // text given back can be traced to their old places.
            p.records[static_cast<std::size_t>(k)].set_qscan_number(static_cast<uint32_t>(k));
            MessageRef{2, static_cast<uint32_t>(100 + k)}.to_bytes(
                p.records[static_cast<std::size_t>(k)].message());
        }
        // The result refers to the text of the removed post, which the caller needs to free its
        // blocks. The record itself is gone by then, as the later ones have moved down.
        MessageRef freed = make_room(p, n);
        EXPECT_EQ(freed.location, static_cast<uint32_t>(100 + c.removed));
        std::vector<uint32_t> left;
        // Only n - 1 posts are left, so the last slot is not looked at.
        for (int k = 1; k < n; ++k)
            left.push_back(p.records[static_cast<std::size_t>(k)].qscan_number());
        std::vector<uint32_t> want;
        for (int k = 1; k <= n; ++k)
            if (k != c.removed) want.push_back(static_cast<uint32_t>(k));
        EXPECT_EQ(left, want);
    }
}

// The nearly full demo sub (9 posts, max_posts 10), with the given posts marked POST_KEEP.
struct FullSubCase {
    const char* why;
    std::vector<int> kept;
    int removed;  // the post that makes room
};

const FullSubCase FULL_SUB_CASES[] = {
    {"oldest goes", {}, 1},
    {"kept posts are passed over", {1, 2}, 3},
};

// A sub with a limit of 10 already makes room when it holds 9 posts, so after the new one it has 9
// again. The test follows this through to the disk: index, new text and the blocks of the old
// text.
TEST_F(Posting, FullSubDropsTheOldestRemovablePost) {
    for (const FullSubCase& c : FULL_SUB_CASES) {
        // Sets up a new BBS on the same door, which is why local_mode and the user have to be set
        // again below.
        TestBbs fresh(door);
        door.local_mode = 1;
        ASSERT_EQ(fresh.load_user(demo::CALLER_USER), 0);
        SubBoard sub = sub_at(door, demo::SUB_NEAR_FULL);
        PostIndex p = index_of(door, demo::SUB_NEAR_FULL);
        ASSERT_EQ(p.count, 9);
        for (int k : c.kept) p.records[static_cast<std::size_t>(k)].set_status(POST_KEEP);
        // The marks must be on disk before the reply, since post_reply reads the index from there.
        ASSERT_TRUE(write_post_index(door, sub, p, p.count).ok());
        // Copied before the reply, because the record is overwritten when the later posts move
        // down, and its text reference is needed for the last check.
        const PostHeader gone = p.records[static_cast<std::size_t>(c.removed)];

        ASSERT_TRUE(post(demo::SUB_NEAR_FULL, "the newest")) << c.why;
        PostIndex after = index_of(door, demo::SUB_NEAR_FULL);
        ASSERT_EQ(after.count, 9) << c.why;
        std::vector<uint32_t> want, got;
        // Leaves out the removed post and keeps the order of the other 8. They must be the first 8
        // of the new index, with the new post behind them as record 9.
        for (int k = 1; k <= 9; ++k)
            if (k != c.removed)
                want.push_back(p.records[static_cast<std::size_t>(k)].qscan_number());
        for (int k = 1; k <= 8; ++k)
            got.push_back(after.records[static_cast<std::size_t>(k)].qscan_number());
        EXPECT_EQ(got, want) << c.why;
        EXPECT_EQ(
            read_text(door, sub.file_name(), MessageRef::from_bytes(after.records[9].message())),
            "the newest");
        // The removed post's blocks are free again.
        TextStore store;
        ASSERT_TRUE(open_text_store(door, store, sub.file_name()));
        // Looks up the first block of the old text. That it is still free also shows that the new
        // text was put into other blocks.
        EXPECT_EQ(store.table()[MessageRef::from_bytes(gone.message()).location],
                  text_store::BLOCK_FREE)
            << c.why;
    }
}

// The counterpart of the test above: 8 posts under a limit of 10 leave room for one more, so the
// count rises to 9 and the oldest post stays first.
TEST_F(Posting, FillingASubUpToOneBelowItsLimitRemovesNothing) {
    SubBoard sub = sub_at(door, demo::SUB_NEAR_FULL);
    PostIndex p = index_of(door, demo::SUB_NEAR_FULL);
    p.count = 8;
    // The count is set in three places that have to agree: the struct, record 0 and the last
    // argument of the write.
    p.records[0].set_owner_user(8);
    ASSERT_TRUE(write_post_index(door, sub, p, 8).ok());
    ASSERT_TRUE(post(demo::SUB_NEAR_FULL, "ninth"));
    PostIndex after = index_of(door, demo::SUB_NEAR_FULL);
    EXPECT_EQ(after.count, 9);
    EXPECT_EQ(after.records[1].qscan_number(), p.records[1].qscan_number());
}

// The last two fields count different things: a post may need several records in P1.NET, but it
// adds only one to the user's network posts.
struct StatusCase {
    const char* why;
    int user;
    int sub;
    uint8_t status;
    int p1_records;  // records appended to P1.NET
    int net_posts_added;
};

// A post that waits for network validation is stored with its bit set and sends nothing yet. The
// plain network sub gives two records, one for the subscribers 77 and 200 and one for the host
// 100.
const StatusCase STATUS_CASES[] = {
    {"plain post", demo::CALLER_USER, demo::SUB_GENERAL, 0, 0, 0},
    {"unvalidated author", demo::RESTRICTED_USER, demo::SUB_GENERAL, POST_UNVALIDATED, 0, 0},
    {"sub waits for network validation", demo::CALLER_USER, demo::SUB_NET_VALIDATE,
     POST_NET_PENDING, 0, 0},
    // N1.NET names 77, 1 and 200 (1 is this node); NN1.NET names the host 100.
    {"network sub", demo::CALLER_USER, demo::SUB_NETCHAT, 0, 2, 1},
};

TEST_F(Posting, StatusBitsAndNetworkOutput) {
    for (const StatusCase& c : STATUS_CASES) {
        TestBbs fresh(door);
        door.local_mode = 1;
        ASSERT_EQ(fresh.load_user(c.user), 0);
        // Taken after the user is loaded, so that the difference comes from this post alone.
        const uint16_t net_before = door.pending_user.net_posts;
        ASSERT_TRUE(post(static_cast<uint16_t>(c.sub), "network text")) << c.why;
        PostIndex p = index_of(door, c.sub);
        const PostHeader& h = p.records[static_cast<std::size_t>(p.count)];
        EXPECT_EQ(h.status(), c.status) << c.why;
        EXPECT_EQ(door.pending_user.net_posts, net_before + c.net_posts_added) << c.why;
        const std::string p1 = test_support::read_file(fresh.file("DATA/P1.NET"));
        // Without expected output, the file must be empty, and the checks of single records below
        // would have nothing to read.
        if (c.p1_records == 0) {
            EXPECT_TRUE(p1.empty()) << c.why;
            continue;
        }
        const std::string out_text = h.title() + std::string(1, '\0') + "network text";
        // Size of the first record and so the start of the second: a header, two node numbers of 2
        // bytes each, and the text. The record for the host has no node list, so its text follows
        // its header directly.
        const std::size_t first = net_header::SIZE + 2 * 2 + out_text.size();
        ASSERT_EQ(p1.size(), first + net_header::SIZE + out_text.size()) << c.why;
        NetHeader a, b;
        std::copy_n(p1.begin(), net_header::SIZE, a.bytes.begin());
        std::copy_n(p1.begin() + static_cast<long>(first), net_header::SIZE, b.bytes.begin());
        EXPECT_EQ(a.message_kind(), NET_KIND_POST);
        EXPECT_EQ(a.node_list_count(), 2);
        // The numbers are stored low byte first: 0x4d is 77 and 0xc8 is 200. The length of 4 has
        // to be given, because the string would otherwise end at its first zero byte.
        EXPECT_EQ(p1.substr(net_header::SIZE, 4), std::string("\x4d\x00\xc8\x00", 4));  // 77, 200
        EXPECT_EQ(p1.substr(net_header::SIZE + 4, out_text.size()), out_text);
        EXPECT_EQ(a.origin_node(), demo::NODE_NUMBER);
        EXPECT_EQ(a.origin_user(), c.user);
        // The network copy carries the date of the stored post, not a second reading of the clock.
        EXPECT_EQ(a.date(), h.date());
        EXPECT_EQ(b.message_kind(), NET_KIND_HOST_POST);
        EXPECT_EQ(b.dest_node(), 100);
        EXPECT_EQ(p1.substr(first + net_header::SIZE), out_text);
    }
}

// What is done to the BBS before the reply: nothing, STATUS.DAT deleted, the index filled to its
// last record, each post of the nearly full sub marked as kept, or SUBS.DAT made longer than the
// door's limit.
enum class Damage { NONE, NO_STATUS, FULL_INDEX, ALL_KEPT, EXTRA_SUBS };

struct RefusalCase {
    const char* why;
    int user;
    int conference;
    Damage damage;
    const char* shown;
};

// SUB_COUNT is the first number past the list, as subs count from 0. In the last row the 9 old
// posts are all kept, so the new one, which has no POST_KEEP, would be the first that may go; the
// reply is refused instead of being stored and dropped.
const RefusalCase REFUSAL_CASES[] = {
    {"conference past SUBS.DAT", demo::CALLER_USER, demo::SUB_COUNT, Damage::NONE,
     " SKIPPED...Invalid Post."},
    {"conference past the edition's subs", demo::CALLER_USER, MAX_SUBS, Damage::EXTRA_SUBS,
     " SKIPPED...Invalid Post."},
    {"restricted", demo::NO_POST_USER, demo::SUB_GENERAL, Damage::NONE,
     "You are restricted from posting this message."},
    {"sysop-only sub", demo::CALLER_USER, demo::SUB_ACCESS_E, Damage::NONE,
     "You are restricted from posting this message."},
    {"no post index", demo::CALLER_USER, demo::SUB_NO_INDEX, Damage::NONE,
     "Cannot Access The Post Index"},
    {"no STATUS.DAT", demo::CALLER_USER, demo::SUB_GENERAL, Damage::NO_STATUS,
     "Cannot Access STATUS.DAT"},
    {"index holds 254 posts", demo::CALLER_USER, demo::SUB_GENERAL, Damage::FULL_INDEX,
     "Message Base Full"},
    {"the new post would be the one removed", demo::CALLER_USER, demo::SUB_NEAR_FULL,
     Damage::ALL_KEPT, "Message Base Full"},
};

// A refusal has to come before the first write, or at least leave no trace of it: for each row the
// host files are compared byte for byte, and the caller must be told the reason.
TEST_F(Posting, RefusedRepliesChangeNoHostFile) {
    for (const RefusalCase& c : REFUSAL_CASES) {
        TestBbs fresh(door);
        door.local_mode = 1;
        ASSERT_EQ(fresh.load_user(c.user), 0);
        if (c.damage == Damage::NO_STATUS) std::remove(fresh.file("DATA/STATUS.DAT").c_str());
        if (c.damage == Damage::FULL_INDEX || c.damage == Damage::ALL_KEPT) {
            const int s = c.damage == Damage::FULL_INDEX ? demo::SUB_GENERAL : demo::SUB_NEAR_FULL;
            PostIndex p = index_of(door, s);
            if (c.damage == Damage::FULL_INDEX) {
                // Fills the rest of the index with copies of post 1; only the number of posts
                // matters here, not what they are.
                for (int k = p.count + 1; k <= POST_INDEX_MAX_POSTS; ++k)
                    p.records[static_cast<std::size_t>(k)] = p.records[1];
                p.count = POST_INDEX_MAX_POSTS;
                p.records[0].set_owner_user(POST_INDEX_MAX_POSTS);
            }
            // The damage is part of the loop's condition, so the loop does nothing for a full
            // index.
            for (int k = 1; c.damage == Damage::ALL_KEPT && k <= p.count; ++k)
                p.records[static_cast<std::size_t>(k)].set_status(POST_KEEP);
            ASSERT_TRUE(write_post_index(door, sub_at(door, s), p, p.count).ok());
        }
        if (c.damage == Damage::EXTRA_SUBS) {
            std::string subs = test_support::read_file(fresh.file("DATA/SUBS.DAT"));
            // The added subs are copies of the first record, up to three past the limit. Sub
            // MAX_SUBS therefore exists in the file and can be refused only because of the limit
            // itself.
            const std::string general = subs.substr(0, subs_dat::RECORD_SIZE);
            while (subs.size() < (MAX_SUBS + 3) * subs_dat::RECORD_SIZE) subs += general;
            test_support::write_file(fresh.file("DATA/SUBS.DAT"), subs);
        }
        console.shown();
        // Taken after the damage is done, so that only the reply can make a difference.
        auto before = host_files(fresh);
        EXPECT_FALSE(post(static_cast<uint16_t>(c.conference))) << c.why;
        EXPECT_EQ(test_support::diff_trees(before, host_files(fresh)), "") << c.why;
        EXPECT_NE(console.shown().find(c.shown), std::string::npos) << c.why;
        if (c.damage == Damage::EXTRA_SUBS) {
            // The last number below the limit is still accepted, which fixes the boundary between
            // MAX_SUBS - 1 and MAX_SUBS.
            EXPECT_TRUE(post(static_cast<uint16_t>(MAX_SUBS - 1))) << c.why;
        }
    }
}

// The three subs lead through different work: a plain post, one that has to make room, and one
// that goes to the network. Each reports success and shows its usual messages, while the index,
// texts, status and outbound files stay the same.
TEST_F(Posting, NoWriteReportsThePostAndChangesNothing) {
    door.no_write = 1;
    auto before = host_files(bbs);
    PostCache cache;
    EXPECT_TRUE(post(demo::SUB_GENERAL, "text", &cache));
    EXPECT_TRUE(post(demo::SUB_NEAR_FULL, "text", &cache));
    EXPECT_TRUE(post(demo::SUB_NETCHAT, "text", &cache));
    EXPECT_EQ(test_support::diff_trees(before, host_files(bbs)), "");
    const std::string shown = console.shown();
    EXPECT_NE(shown.find("Post On: "), std::string::npos);
    EXPECT_NE(shown.find("Adding Post To Network Packet."), std::string::npos);
}

}  // namespace
