// SPDX-License-Identifier: Apache-2.0
// Exactly once after a crash: the door is killed at random moments of an import, the caller sends
// the same reply packet again, and every reply must then be stored once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/edition.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/reliability/door_driver.h"
#include "tests/reliability/host_readback.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_bbs.h"
#include "tools/mkbbs/demo_messages.h"
#include "tools/mkbbs/demo_reply.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int GENERAL_REPLIES = 20, NETCHAT_REPLIES = 30;  // no sub fills up: nothing is removed
const int KILLS = [] {
    const char* env = std::getenv("CORVIDEX_CRASH_RUNS");
    return env ? std::max(8, std::atoi(env) / 5) : 16;
}();

std::string own_door() {
    return std::string(CORVIDEX_BUILD_DIR) +
           (USER_RECORD_SIZE == 832 ? "/corvidex64" : "/corvidex32");
}

std::string marker_of(int i) {
    return "Exactly-once reply " + std::to_string(i) + ",";
}

void write_packet(const std::string& root) {
    std::vector<DemoReply> replies;
    for (int i = 0; i < GENERAL_REPLIES + NETCHAT_REPLIES; ++i) {
        DemoReply r;
        r.conference = i < GENERAL_REPLIES ? demo::SUB_GENERAL : demo::SUB_NETCHAT;
        r.subject = "Once " + std::to_string(i);
        r.body = marker_of(i) + " sent on a bad line.\n";
        replies.push_back(r);
    }
    fs::create_directories(root + "/rep");
    test_support::write_file(root + "/rep/MY_GREAT.MSG", reply_messages("MY_GREAT", replies));
    const std::string cmd =
        "cd '" + root + "' && zip -q -j TEMP/MY_GREAT.REP rep/MY_GREAT.MSG && rm -r rep";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The output of the last upload, for a failure's message, and how long it took from the key to
// its summary.
std::string last_output;
Clock::duration last_span{};

std::string tail_of(const std::string& s) {
    return s.substr(s.size() > 2000 ? s.size() - 2000 : 0);
}

// An upload (item 3) in `dir`: killed `delay` after the key, or run to the end.
bool upload(const std::string& dir, Clock::duration delay) {
    reliability::DoorDriver d(own_door(), {"LOCAL"}, dir);
    struct Keep {
        reliability::DoorDriver& d;
        ~Keep() { last_output = d.output; }
    } keep{d};
    if (!d.reach_menu()) return false;
    d.send("3");
    // The door's output comes in bursts, so the moments are counted from the key.
    const Clock::time_point seen = Clock::now();
    if (delay.count() >= 0) {
        d.run_until(seen + delay);
        d.kill9();
        return true;
    }
    // The span the kills are drawn from: the key to the summary, the import's own work.
    d.wait_for_any({"Message(s) Imported", "Skipped As Already Imported."},
                   std::chrono::seconds(120));
    last_span = Clock::now() - seen;
    const bool back = d.wait_for("(Select 1-6 or Q to Quit)>", std::chrono::seconds(120));
    d.send("Q");
    d.wait_exit();
    return back;
}

// How often each reply's text is stored in the two subs.
std::vector<int> stored_counts(const std::string& dir) {
    std::vector<int> counts(GENERAL_REPLIES + NETCHAT_REPLIES, 0);
    EXPECT_EQ(dos::set_current_dir(dir), 0);
    DoorState door;
    test_support::read_file(dir + "/CONFIG.DAT")
        .copy(reinterpret_cast<char*>(door.host_config.bytes.data()),
              door.host_config.bytes.size());
    std::vector<SubBoard> subs;
    read_subs(door, subs);
    for (int s : {demo::SUB_GENERAL, demo::SUB_NETCHAT}) {
        const SubBoard& sub = subs.at(static_cast<std::size_t>(s));
        PostIndex posts;
        read_post_index(door, sub, posts);
        EXPECT_LT(posts.count, static_cast<int>(sub.max_posts()) - 1);  // nothing was removed
        for (int k = 1; k <= posts.count; ++k) {
            const std::string text = read_text(
                door, sub.file_name(),
                MessageRef::from_bytes(posts.records[static_cast<std::size_t>(k)].message()));
            for (std::size_t i = 0; i < counts.size(); ++i)
                if (text.find(marker_of(static_cast<int>(i))) != std::string::npos) ++counts[i];
        }
    }
    return counts;
}

TEST(ExactlyOnce, KilledImportSentAgainStoresEveryReplyOnce) {
    test_support::TempDir work;
    const std::string pristine = work.file("pristine");
    ASSERT_EQ(write_demo_bbs(pristine, test_support::TestBbs::default_options()), 0);
    // More replies than a day's posts at the caller's level.
    ASSERT_TRUE(reliability::set_posts_per_day(pristine, 50, 1000));
    write_packet(pristine);

    // A whole run, and then the same packet again: each reply once, and how long the span is.
    const std::string full = work.file("full");
    fs::copy(pristine, full, fs::copy_options::recursive);
    ASSERT_TRUE(upload(full, Clock::duration(-1))) << tail_of(last_output);
    auto span_us = std::max<long long>(
        1000, std::chrono::duration_cast<std::chrono::microseconds>(last_span).count());
    ASSERT_TRUE(upload(full, Clock::duration(-1))) << tail_of(last_output);
    for (int c : stored_counts(full)) ASSERT_EQ(c, 1);

    std::mt19937 random(20261222u);
    int cut_short = 0;
    // Enough kills must land inside the import, or the test proves little. The span was measured
    // once and a loaded machine makes later runs slower or faster: a kill that came after the
    // import's end draws the next moment from a shorter span, and more runs are made (a bounded
    // number) until a quarter of the kills have landed inside.
    for (int run = 0; run < KILLS || (cut_short < KILLS / 4 && run < 3 * KILLS); ++run) {
        const std::string copy = work.file("run");
        fs::remove_all(copy);
        fs::copy(pristine, copy, fs::copy_options::recursive);
        const long long at_us = std::uniform_int_distribution<long long>(0, span_us)(random);
        ASSERT_TRUE(upload(copy, std::chrono::microseconds(at_us)))
            << "run " << run << tail_of(last_output);
        int stored_before = 0;
        for (int c : stored_counts(copy)) stored_before += c;
        if (stored_before < GENERAL_REPLIES + NETCHAT_REPLIES)
            ++cut_short;
        else
            span_us = std::max<long long>(1000, span_us * 3 / 4);
        ASSERT_TRUE(upload(copy, Clock::duration(-1))) << "run " << run << tail_of(last_output);
        int twice = 0;
        const std::vector<int> counts = stored_counts(copy);
        for (std::size_t i = 0; i < counts.size(); ++i) {
            EXPECT_GE(counts[i], 1)
                << "run " << run << " (kill at " << at_us << " us): reply " << i << " lost";
            EXPECT_LE(counts[i], 2) << "run " << run << ": reply " << i;
            if (counts[i] == 2) ++twice;
        }
        // The replies and their record are written in the packet's one change: a kill leaves all
        // or none of them, so nothing is ever stored twice.
        EXPECT_EQ(twice, 0) << "run " << run << " (kill at " << at_us
                            << " us): replies stored twice";
    }
    EXPECT_GE(cut_short, KILLS / 4) << "span " << span_us << " us";
}

}  // namespace
