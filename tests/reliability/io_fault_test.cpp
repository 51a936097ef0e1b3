// SPDX-License-Identifier: Apache-2.0
// I/O faults: the platform file layer fails a chosen write as a full disk would. A text that
// was not stored is never named by a header, a reply whose text or header was not stored is not
// counted, and the message base stays sound whichever write fails.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/edition.h"
#include "host/host_records.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/reliability/door_driver.h"
#include "tests/reliability/host_readback.h"
#include "tests/reliability/reply_packet.h"
#include "tests/reliability/run_tool.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_bbs.h"

namespace {

using reliability::bbscheck;

// "bbscheck: DIR: 12 subs, 43 posts, 6 mails, 49 texts" -> posts + mails.
int stored_messages(const std::string& check_output) {
    std::smatch m;
    if (!std::regex_search(check_output, m, std::regex(R"((\d+) posts, (\d+) mails)"))) return -1;
    return std::stoi(m[1]) + std::stoi(m[2]);
}

int imported_count(const std::string& door_output) {
    std::smatch m;
    if (!std::regex_search(door_output, m, std::regex(R"((\d+) New)"))) return 0;
    return std::stoi(m[1]);
}

TEST(IoFault, FailedTextWriteChangesNothingAHeaderCouldName) {
    struct Case {
        const char* name;
        uint8_t storage_type;
        const char* store;
    };
    const Case cases[] = {
        {"block store", text_store::STORAGE_BLOCKS, "GENERAL"},
        {"one-file text", text_store::STORAGE_FILE, "GENERAL"},
        {"one-file text in the sub's directory", text_store::STORAGE_FILE_IN_DIR, "GENERAL"},
        {"e-mail store", text_store::STORAGE_BLOCKS, "EMAIL"}};
    const std::string text(3000, 'q');
    for (const Case& c : cases) {
        for (long nth : {1L, 2L}) {
            SCOPED_TRACE(std::string(c.name) + ", write " + std::to_string(nth));
            test_support::TestBbs bbs;
            DoorState& door = bbs.state();
            ASSERT_TRUE(bbs.ok());
            const auto before = test_support::snapshot_tree(bbs.root());
            MessageRef ref{c.storage_type, 0};
            dos::fail_nth_write(nth);
            const HostResult written = write_text(door, c.store, text, ref, true);
            dos::fail_nth_write(0);
            if (written.ok()) {
                // The fault fell after the text: it must then be whole (a one-file text is
                // the whole file, its end byte included).
                const bool one_file = c.storage_type != text_store::STORAGE_BLOCKS;
                EXPECT_EQ(read_text(door, c.store, ref), one_file ? text + '\x1a' : text);
                continue;
            }
            // Refused: no new one-file text, and the block table as it was (blocks written
            // before the failed table write are unreachable, so free).
            const auto after = test_support::snapshot_tree(bbs.root());
            for (const auto& [path, bytes] : after)
                if (!before.count(path)) ADD_FAILURE() << "left behind: " << path;
            const std::string store = std::string("MSGS/") + c.store + ".DAT";
            EXPECT_EQ(before.at(store).substr(0, text_store::TABLE_BYTES),
                      after.at(store).substr(0, text_store::TABLE_BYTES));
            const auto check = bbscheck(bbs.root());
            EXPECT_EQ(check.exit_code, 0) << check.output;
        }
    }
}

// Every write of a reply import fails in turn: the count the caller is told is exactly what was
// stored, and the message base stays sound.
TEST(IoFault, ImportCountsOnlyRepliesWhoseWritesSucceeded) {
    const std::string own = USER_RECORD_SIZE == 832 ? "corvidex64" : "corvidex32";
    const std::string keys = "2\nN\n  3Q";
    const std::string path = std::string(CORVIDEX_BUILD_DIR) + "/compat:" + getenv("PATH");
    // The small packet with a network post and a network mail: P1.NET and P0.NET carry exactly
    // the network replies that were counted.
    std::vector<reliability::Reply> replies = reliability::small_replies();
    const std::string eol(1, static_cast<char>(0xE3));
    replies.push_back({false, "ALL", "Out to the network", 2, "Hello net" + eol});
    replies.push_back({true, "#12@77", "Far away", 0, "Across the net" + eol});
    bool refused = false, clean_run = false;
    for (int nth = 1; nth <= 90; ++nth) {
        SCOPED_TRACE("failing write " + std::to_string(nth));
        test_support::TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        ASSERT_TRUE(reliability::write_reply_packet(bbs.root(), replies));
        const int stored_before = stored_messages(bbscheck(bbs.root()).output);
        const std::size_t p0_from = test_support::read_file(bbs.file("DATA/P0.NET")).size();
        const std::size_t p1_from = test_support::read_file(bbs.file("DATA/P1.NET")).size();
        const auto run =
            reliability::run_tool(reliability::built(own), {"LOCAL"}, bbs.root(), keys,
                                  {{"PATH", path}, {"CORVIDEX_FAIL_WRITE", std::to_string(nth)}});
        EXPECT_EQ(run.exit_code, 0);
        const auto check = bbscheck(bbs.root());
        EXPECT_EQ(check.exit_code, 0) << check.output;
        const int imported = imported_count(run.output);
        bool whole0 = false, whole1 = false;
        const auto p0 = reliability::net_records(bbs.file("DATA/P0.NET"), p0_from, whole0);
        const auto p1 = reliability::net_records(bbs.file("DATA/P1.NET"), p1_from, whole1);
        EXPECT_TRUE(whole0 && whole1);
        // A network mail is counted only when its record is out; a network post is a post too.
        const int local_stored = stored_messages(check.output) - stored_before;
        EXPECT_EQ(local_stored + static_cast<int>(p0.size()), imported) << run.output;
        EXPECT_TRUE(p1.empty() || p1.size() == 2) << p1.size();
        EXPECT_LE(p0.size(), 1u);
        const bool all = imported == static_cast<int>(replies.size());
        refused |= !all;
        clean_run |= all && refused;
    }
    // The faults reached the import's own writes, and the later ones fell after it.
    EXPECT_TRUE(refused) << "no failing write refused a reply";
    EXPECT_TRUE(clean_run) << "no run got past every failing write";
}

// Every write of a download fails in turn, the packet's files and the commit's alike: either the
// packet was not made and nothing changed, or it was and the commit went through whole (the
// caller's mail deleted and the pointers moved) or not at all.
TEST(IoFault, DownloadCommitsWholeOrNotAtAll) {
    const std::string own = USER_RECORD_SIZE == 832 ? "corvidex64" : "corvidex32";
    bool stopped = false, committed = false, commit_refused = false;
    for (int nth = 1; nth <= 120; ++nth) {
        SCOPED_TRACE("failing write " + std::to_string(nth));
        test_support::TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        const std::string user_lst = bbs.file("DATA/USER.LST");
        const uint32_t pointer0 =
            reliability::user_field(user_lst, demo::CALLER_USER, user_lst::QSCAN_PTR, 4);
        int mine0 = 0;
        for (const auto& m : reliability::mails_of(bbs.file("DATA/EMAIL.DAT")))
            mine0 += m.to_user == demo::CALLER_USER;
        // Keys only once the screen asks: a key typed ahead interrupts the scan.
        reliability::DoorDriver door(reliability::built(own), {"LOCAL"}, bbs.root(),
                                     {{"CORVIDEX_FAIL_WRITE", std::to_string(nth)}});
        ASSERT_TRUE(door.reach_menu()) << door.output;
        door.send("1");
        ASSERT_TRUE(door.wait_for("(Select 1-6 or Q to Quit)>")) << door.output;
        door.send("Q");
        EXPECT_EQ(door.wait_exit(), 0);
        struct {
            std::string output;
        } run{door.output};
        const auto check = bbscheck(bbs.root());
        EXPECT_EQ(check.exit_code, 0) << check.output;
        int mine = 0;
        for (const auto& m : reliability::mails_of(bbs.file("DATA/EMAIL.DAT")))
            mine += m.to_user == demo::CALLER_USER;
        const bool moved = reliability::user_field(user_lst, demo::CALLER_USER, user_lst::QSCAN_PTR,
                                                   4) != pointer0;
        EXPECT_TRUE((mine == mine0 && !moved) || (mine == 0 && moved))
            << mine << " of " << mine0 << " mails left, pointers " << (moved ? "moved" : "kept")
            << "\n"
            << run.output;
        if (!moved && run.output.find("Cannot Create Mail Packet") != std::string::npos)
            stopped = true;
        committed |= moved;
        commit_refused |= run.output.find("Q-Scan Pointers Not Saved") != std::string::npos;
        if (moved && stopped && commit_refused) break;
    }
    EXPECT_TRUE(commit_refused) << "no failing write fell in the commit";
    EXPECT_TRUE(stopped) << "no failing write stopped the packet";
    EXPECT_TRUE(committed) << "no run got past every failing write";
}

}  // namespace
