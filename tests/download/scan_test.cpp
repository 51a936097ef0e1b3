// SPDX-License-Identifier: Apache-2.0
// The scan of a packet build on small message bases made for each case: which posts are packed
// under the message limit, which subs get a row, where the pointers move, and the interrupt.
#include "download/scan.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/core/local_console.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"

namespace {

using test_support::TestBbs;

// One sub of a case: `posts` posts with qscan numbers 1..posts, the last `fresh` of them new.
struct SubShape {
    int posts = 0;
    // Must not exceed `posts`: the caller's pointer is set to posts - fresh.
    int fresh = 0;
    uint8_t read_sl = 10;
    uint8_t anony = 0;
    bool selected = true;
    // When false, no texts or index are written, but the sub still gets its record, so later subs
    // keep their numbers.
    bool has_index = true;
};

std::string strip_ansi(const std::string& s) {
    // Removes colour sequences only, ESC [ digits m; other control sequences stay in the text.
    return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), "");
}

// Replaces the demo's subs by the case's and sets the caller's pointers and selection.
void write_subs(DoorState& door, const std::vector<SubShape>& shapes) {
    std::string subs_bytes;
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        const SubShape& shape = shapes[s];
        SubBoard sub;
        sub.set_name("Case Sub " + std::to_string(s));
        sub.set_file_name("CASE" + std::to_string(s));
        sub.set_read_sl(shape.read_sl);
        sub.set_post_sl(10);
        sub.set_anony(shape.anony);
        sub.set_max_posts(255);
        sub.set_storage_type(text_store::STORAGE_BLOCKS);
        // The subs file is these raw records one after the other, so a sub's index is its position
        // in the file.
        subs_bytes.append(reinterpret_cast<const char*>(sub.bytes.data()), sub.bytes.size());
        if (shape.has_index) {
            PostIndex index;
            // Record 0 is not a post: its owner field carries the number of posts, and the posts
            // follow from record 1.
            index.records[0].set_owner_user(static_cast<uint16_t>(shape.posts));
            for (int k = 1; k <= shape.posts; ++k) {
                MessageRef ref{text_store::STORAGE_BLOCKS, 0};
                std::string text = "Case Author #1\r\nSat Jan 04 12:34:56 1992\r\nPost " +
                                   std::to_string(k) + "\r\n";
                ASSERT_TRUE(write_text(door, sub.file_name(), text, ref, true).ok());
                PostHeader& h = index.records[static_cast<std::size_t>(k)];
                h.set_title("Post " + std::to_string(k));
                h.set_qscan_number(static_cast<uint32_t>(k));
                // Only after write_text, which fills in where the text was stored.
                ref.to_bytes(h.message());
            }
            ASSERT_TRUE(write_post_index(door, sub, index, shape.posts, true).ok());
        }
        // A case may have more subs than the edition holds, and those have no pointer or selection
        // to set. With 12 posts and 4 fresh the pointer is 8, so posts 9 to 12 are new.
        if (static_cast<int>(s) < MAX_SUBS) {
            set_qscan_pointer(door.user, static_cast<int>(s),
                              static_cast<uint32_t>(shape.posts - shape.fresh));
            door.door_user.set_qscan(static_cast<int>(s), shape.selected ? 1 : 0);
        }
    }
    dos::File f;
    ASSERT_TRUE(f.open(subs_dat_path(door_read_context(door)), dos::OpenMode::create));
    ASSERT_EQ(f.write(subs_bytes.data(), subs_bytes.size()), static_cast<long>(subs_bytes.size()));
    door.user.mail_waiting = 0;  // mail has tests of its own
    // Comes last, so that the pending copy starts equal to the user. A pointer that differs after
    // the scan was then moved by the scan.
    door.pending_user = door.user;
}

// Sub index -> entries of its index file in the work directory.
std::map<int, int> index_entries(const TestBbs& bbs, int subs) {
    std::map<int, int> found;
    for (int s = 0; s < subs; ++s) {
        // Fills the number up to three digits for indexes below 100: 7 gives 007.NDX, 40 gives
        // 040.NDX.
        std::string name = (s < 10 ? "TEMP/00" : "TEMP/0") + std::to_string(s) + ".NDX";
        if (test_support::file_exists(bbs.file(name)))
            found[s] = static_cast<int>(test_support::read_file(bbs.file(name)).size() / 5);
    }
    return found;
}

// The sub numbers (index + 1) of the table's rows, the e-mail row left out.
std::vector<int> row_numbers(const std::string& screen) {
    std::vector<int> rows;
    // Expects text already free of colour codes, since a code between the number and the bracket
    // would break the match.
    std::regex row("(^|\n)([0-9]+) ?\\) (LOCAL|<NET>) ");
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), row);
         it != std::sregex_iterator(); ++it) {
        int n = std::stoi((*it)[2]);
        // Row 0 is the personal e-mail row.
        if (n != 0) rows.push_back(n);
    }
    return rows;
}

struct ScanCase {
    const char* name;
    int16_t max_messages;
    int16_t ansi;
    std::vector<SubShape> subs;
    std::map<int, int> packed;  // sub index -> posts packed (absent: none, no index file)
    std::vector<int> rows;      // rows shown, by sub index + 1
    std::map<int, uint32_t> new_pointers;  // pending pointers that moved
    bool limit_reached;
};

// With limit 10, the first case packs all 6 posts of the first sub and has room for 4 of the next
// 7, so that pointer stops at 4, not 7, and the third sub gets no row. A limit met exactly also
// ends the scan before the next sub. Limit 0 means no limit. Rows keep the sub's own number: in
// the unreadable case only row 4 appears.
const ScanCase SCAN_CASES[] = {
    {"limit 10 over 6 and 7 new",
     10,
     1,
     {{6, 6}, {7, 7}, {3, 3}},
     {{0, 6}, {1, 4}},
     {1, 2},
     {{0, 6}, {1, 4}},
     true},
    {"limit 10 met exactly by the first sub",
     10,
     1,
     {{10, 10}, {5, 5}},
     {{0, 10}},
     {1},
     {{0, 10}},
     true},
    {"no limit",
     0,
     1,
     {{6, 6}, {7, 7}, {3, 3}},
     {{0, 6}, {1, 7}, {2, 3}},
     {1, 2, 3},
     {{0, 6}, {1, 7}, {2, 3}},
     false},
    {"only the newest posts of a sub", 0, 1, {{12, 4}}, {{0, 4}}, {1}, {{0, 12}}, false},
    {"no new posts keeps the pointer", 0, 1, {{12, 0}}, {}, {1}, {}, false},
    {"unreadable, unselected and ANSI-only subs get no row",
     0,
     0,
     {{3, 3, 100}, {3, 3, 10, 0, false}, {3, 3, 10, ANONY_ANSI_ONLY}, {2, 2}},
     {{3, 2}},
     {4},
     {{3, 2}},
     false},
    {"ANSI-only sub for a caller with ANSI",
     0,
     1,
     {{2, 2, 10, ANONY_ANSI_ONLY}},
     {{0, 2}},
     {1},
     {{0, 2}},
     false},
    {"sub without a post index",
     0,
     1,
     {{0, 0, 10, 0, true, false}, {1, 1}},
     {{1, 1}},
     {1, 2},
     {{1, 1}},
     false},
};

class Scan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scan, PacksAndDrawsAsTheCaseSays) {
    const ScanCase& c = GetParam();
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door_test::LocalConsole screen{door};
    door.ansi = c.ansi;
    door.max_messages = c.max_messages;
    // After load_user, because it replaces the pointers and selection that came with the loaded
    // user.
    write_subs(door, c.subs);
    screen.shown();

    PacketBuild build;
    ASSERT_EQ(scan_packet(door, build, door.user_number), 0);
    build.messages.close();
    const std::string shown = strip_ansi(screen.shown());

    int total = 0;
    // The total is added up from the case's own table, so a case cannot contradict itself.
    for (const auto& [s, n] : c.packed) total += n;
    EXPECT_EQ(build.sub_total, total);
    EXPECT_EQ(build.limit_reached, c.limit_reached);
    EXPECT_EQ(index_entries(bbs, static_cast<int>(c.subs.size())), c.packed);
    EXPECT_EQ(row_numbers(shown), c.rows) << shown;
    for (int s = 0; s < static_cast<int>(c.subs.size()); ++s) {
        auto it = c.new_pointers.find(s);
        // A sub missing from new_pointers must keep its old pointer, so the unchanged user record
        // gives the expected value.
        uint32_t expect = it != c.new_pointers.end() ? it->second : qscan_pointer(door.user, s);
        EXPECT_EQ(qscan_pointer(door.pending_user, s), expect) << "sub " << s;
    }
    // Nothing is written to the host here: the working copy keeps the old pointers.
    for (int s = 0; s < static_cast<int>(c.subs.size()); ++s)
        EXPECT_EQ(qscan_pointer(door.user, s),
                  static_cast<uint32_t>(c.subs[s].posts - c.subs[s].fresh));
}

INSTANTIATE_TEST_SUITE_P(Cases, Scan, ::testing::ValuesIn(SCAN_CASES), [](const auto& p) {
    std::string n = p.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(ScanRows, CountsAndHeadingAsShown) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door_test::LocalConsole screen{door};
    door.ansi = 1;
    screen.set_ansi(true);
    // Gives the columns total, read and new: 12, 12, 0 for the first sub and 5, 3, 2 for the
    // second, where read is total less new.
    write_subs(door, {{12, 0}, {5, 2}});
    screen.shown();
    PacketBuild build;
    ASSERT_EQ(scan_packet(door, build, door.user_number), 0);
    const std::string shown = screen.shown();
    EXPECT_NE(shown.find("\xB3\x1b[34m Message Base Title                               Total Read "
                         " New           \x1b[37m\xB3"),
              std::string::npos);
    // The e-mail row is numbered 0 and has blank columns here, because write_subs sets the waiting
    // mail to 0.
    EXPECT_NE(
        shown.find("\x1b[34m0 )\x1b[36m LOCAL \x1b[34mPERSONAL E-MAIL                          :"
                   "\x1b[35m     \x1b[35m     "),
        std::string::npos);
    EXPECT_NE(
        shown.find("\x1b[34m1 )\x1b[36m LOCAL \x1b[34mCASE SUB 0                               :"
                   "\x1b[35m  12 \x1b[35m  12 \x1b[35m   0 \x1b[36mMessage(s)"),
        std::string::npos);
    EXPECT_NE(strip_ansi(shown).find(
                  "2 ) LOCAL CASE SUB 1                               :   5    3    2 Message(s)"),
              std::string::npos);
}

// Sub index 40 keeps its pointer in the second array, which only the 64-sub edition has.
TEST(ScanRows, SubFortyUsesTheHighPointers) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door_test::LocalConsole screen{door};
    // The 40 subs in front are unselected and have no index, so whatever gets packed can only come
    // from index 40.
    std::vector<SubShape> subs(41, SubShape{0, 0, 10, 0, false, false});
    subs[40] = {3, 3};
    write_subs(door, subs);
    PacketBuild build;
    ASSERT_EQ(scan_packet(door, build, door.user_number), 0);
#if CORVIDEX_EDITION == 64
    EXPECT_EQ(build.sub_total, 3);
    // The second array starts at sub 32, so sub 40 is its element 40 - 32 = 8.
    EXPECT_EQ(door.pending_user.qscan_ptr_hi[8], 3u);
    EXPECT_EQ(index_entries(bbs, 41), (std::map<int, int>{{40, 3}}));
#else
    EXPECT_EQ(build.sub_total, 0);
    EXPECT_EQ(index_entries(bbs, 41), (std::map<int, int>{}));
#endif
}

TEST(ScanInterrupt, KeyDuringTheThirdSubStopsBeforeTheFourth) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door_test::LocalConsole screen{door};
    write_subs(door, {{2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}});
    screen.shown();
    PacketBuild build;
    ASSERT_EQ(scan_packet(door, build, door.user_number,
                          [&](int s) {
                              // The callback gets the sub's index, so 2 is the third sub. The key
                              // does not cut that sub short: its row and its 2 posts still count,
                              // giving rows 1 to 3 and a total of 6.
                              if (s == 2) screen.type("x");
                          }),
              0);
    // An interrupt is not an error: scan_packet still returns 0, and only this flag tells the
    // caller.
    EXPECT_TRUE(build.interrupted);
    EXPECT_EQ(row_numbers(strip_ansi(screen.shown())), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(build.sub_total, 6);
    // No index file is written for a packet that will not be made.
    EXPECT_EQ(index_entries(bbs, 5), (std::map<int, int>{}));
}

}  // namespace
