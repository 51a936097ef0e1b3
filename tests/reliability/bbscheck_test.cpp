// SPDX-License-Identifier: Apache-2.0
// bbscheck on the demo BBS and on copies of it damaged one way each: every kind of damage is
// found and named, leaked blocks are told apart from damage, an unreadable BBS is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "host/edition.h"
#include "host/host_files.h"
#include "host/host_records.h"
#include "host/le_bytes.h"
#include "host/text_store.h"
#include "tests/reliability/run_tool.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_messages.h"

namespace {

namespace fs = std::filesystem;
using reliability::bbscheck;
using test_support::TestBbs;

constexpr int POST = 100;            // post index record size
constexpr int REF = 95;              // MessageRef within a post or mail header
constexpr int FIRST_BLOCK_POST = 3;  // GENERAL's posts 1 and 2 are one-file texts

std::string bytes_of(const TestBbs& b, const std::string& rel) {
    return test_support::read_file(b.file(rel));
}

uint32_t get32(const std::string& s, std::size_t off) {
    return le::get32(reinterpret_cast<const uint8_t*>(s.data()), off);
}
int16_t table_entry(const TestBbs& b, const std::string& store, uint32_t block) {
    const std::string t = bytes_of(b, "MSGS/" + store + ".DAT");
    return static_cast<int16_t>(le::get16(reinterpret_cast<const uint8_t*>(t.data()), 2 * block));
}
std::string word16(int v) {
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}
std::string word32(uint32_t v) {
    return word16(v & 0xffff) + word16(v >> 16);
}
void set_entry(const TestBbs& b, const std::string& store, uint32_t block, int v) {
    test_support::patch_file(b.file("MSGS/" + store + ".DAT"), 2 * block, word16(v));
}

uint32_t post_location(const TestBbs& b, int k) {
    return get32(bytes_of(b, "DATA/GENERAL.SUB"), k * POST + REF + 1);
}
uint32_t post_serial(const TestBbs& b, int k) {
    return get32(bytes_of(b, "DATA/GENERAL.SUB"), k * POST + 87);
}
void patch_post(const TestBbs& b, int k, std::size_t field, const std::string& bytes) {
    test_support::patch_file(b.file("DATA/GENERAL.SUB"), k * POST + field, bytes);
}
uint32_t last_block(const TestBbs& b, const std::string& store, uint32_t first) {
    uint32_t at = first;
    for (int i = 0; i < 200; ++i) {
        const int16_t next = table_entry(b, store, at);
        if (next < 1) break;
        at = static_cast<uint32_t>(next);
    }
    return at;
}
// The first record of EMAIL.DAT addressed to the demo caller.
int caller_mail(const TestBbs& b) {
    const std::string m = bytes_of(b, "DATA/EMAIL.DAT");
    for (std::size_t i = 0; i + POST <= m.size(); i += POST)
        if (le::get16(reinterpret_cast<const uint8_t*>(m.data()), i + 89) == demo::CALLER_USER &&
            le::get16(reinterpret_cast<const uint8_t*>(m.data()), i + 87) == 0)
            return static_cast<int>(i / POST);
    return -1;
}

TEST(Bbscheck, DemoBbsHasNoDamage) {
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large demo" : "demo");
        DemoOptions options = TestBbs::default_options();
        options.large = large;
        TestBbs bbs(options);
        ASSERT_TRUE(bbs.ok());
        const auto before = test_support::snapshot_tree(bbs.root());
        const auto run = bbscheck(bbs.root());
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("no damage (0 leaked blocks)"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("DAMAGE"), std::string::npos) << run.output;
        // The demo's missing store is named, not counted as damage: the door cannot cause it.
        EXPECT_NE(run.output.find("store NOSTORE is missing"), std::string::npos) << run.output;
        EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(bbs.root())), "");
    }
}

TEST(Bbscheck, WithoutArgumentChecksTheCurrentDirectory) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    const auto run = reliability::run_tool(reliability::built("bbscheck"), {}, bbs.root());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("12 subs"), std::string::npos) << run.output;
}

struct DamageCase {
    const char* name;
    std::function<void(const TestBbs&)> damage;
    const char* reported;
};

TEST(Bbscheck, EveryKindOfDamageIsFoundAndNamed) {
    const DamageCase cases[] = {
        {"a live text on a free block",
         [](const TestBbs& b) { set_entry(b, "GENERAL", post_location(b, FIRST_BLOCK_POST), 0); },
         "post 3 (serial"},
        {"two posts on one block",
         [](const TestBbs& b) {
             patch_post(b, 4, REF + 1, word32(post_location(b, FIRST_BLOCK_POST)));
         },
         "also belongs to sub 1 GENERAL post 3"},
        {"a chain that runs back into itself",
         [](const TestBbs& b) {
             const uint32_t first = post_location(b, demo::GENERAL_LONG_POST);
             set_entry(b, "GENERAL", last_block(b, "GENERAL", first), static_cast<int>(first));
         },
         "its chain runs back into block"},
        {"a location outside the table",
         [](const TestBbs& b) { patch_post(b, FIRST_BLOCK_POST, REF + 1, word32(5000)); },
         "text location 5000 is no block"},
        {"a chain that leaves the table",
         [](const TestBbs& b) {
             set_entry(b, "GENERAL", last_block(b, "GENERAL", post_location(b, FIRST_BLOCK_POST)),
                       3000);
         },
         "ends its chain with 3000"},
        {"a block beyond the end of the store",
         [](const TestBbs& b) {
             uint32_t highest = 0;
             for (int k = FIRST_BLOCK_POST; k <= demo::SUB_POSTS[demo::SUB_GENERAL]; ++k)
                 highest = std::max(highest, last_block(b, "GENERAL", post_location(b, k)));
             fs::resize_file(b.file("MSGS/GENERAL.DAT"), text_store::TABLE_BYTES + 512 * highest);
         },
         "lies beyond the end of the store"},
        {"serials out of order",
         [](const TestBbs& b) {
             const uint32_t s3 = post_serial(b, 3), s4 = post_serial(b, 4);
             patch_post(b, 3, 87, word32(s4));
             patch_post(b, 4, 87, word32(s3));
         },
         "serial not above the previous post's"},
        {"a serial that the next post would get again",
         [](const TestBbs& b) {
             test_support::patch_file(b.file("DATA/STATUS.DAT"), 87, word32(post_serial(b, 4)));
         },
         "serial not below STATUS.DAT's next serial"},
        {"a count above the records present",
         [](const TestBbs& b) { patch_post(b, 0, 85, word16(20)); },
         "count 20, but only 10 post records"},
        {"a torn EMAIL.DAT",
         [](const TestBbs& b) {
             test_support::write_file(b.file("DATA/EMAIL.DAT"),
                                      bytes_of(b, "DATA/EMAIL.DAT") + std::string(40, 'x'));
         },
         "EMAIL.DAT: 740 bytes, not whole records"},
        {"a mail on a free block",
         [](const TestBbs& b) {
             const std::string m = bytes_of(b, "DATA/EMAIL.DAT");
             set_entry(b, "EMAIL",
                       get32(m, static_cast<std::size_t>(caller_mail(b)) * POST + REF + 1), 0);
         },
         "(to #2@0): block"},
        {"a missing one-file text", [](const TestBbs& b) { fs::remove(b.file("MSGS/1")); },
         "text file MSGS\\1 is missing"},
        {"one text file for two posts",
         [](const TestBbs& b) {
             const std::string idx = bytes_of(b, "DATA/GENERAL.SUB");
             patch_post(b, 4, REF, idx.substr(demo::GENERAL_FILE_POST * POST + REF, 5));
         },
         "also belongs to sub 1 GENERAL post 1"},
        {"a network record cut off",
         [](const TestBbs& b) {
             std::string header(24, '\0');
             header.replace(18, 4, word32(100));
             test_support::write_file(b.file("DATA/P1.NET"), header + "only part of the text");
         },
         "P1.NET: record 0 at byte 0 is cut off"},
        {"a pointer above the next serial",
         [](const TestBbs& b) {
             test_support::patch_file(b.file("DATA/USER.LST"),
                                      USER_RECORD_SIZE * demo::CALLER_USER + 476 + 4,
                                      word32(0xFFFFFF00u));
         },
         "user 2: pointer 4294967040 of sub 2"},
        {"a torn SMW.DAT",
         [](const TestBbs& b) {
             test_support::write_file(b.file("DATA/SMW.DAT"), bytes_of(b, "DATA/SMW.DAT") + "x");
         },
         "SMW.DAT: 256 bytes"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        c.damage(bbs);
        const auto run = bbscheck(bbs.root());
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_NE(run.output.find(std::string("DAMAGE: ")), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.reported), std::string::npos) << run.output;
    }
}

TEST(Bbscheck, LeakedBlocksAreListedApartFromDamage) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    // A block in use that no header names: what a crash between a text write and its header
    // write leaves behind.
    set_entry(bbs, "GENERAL", 2000, -1);
    set_entry(bbs, "EMAIL", 1999, 2001);
    set_entry(bbs, "EMAIL", 2001, -1);
    const auto run = bbscheck(bbs.root());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("leak:   store GENERAL: 1 blocks in use by no live text: 2000"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("leak:   store EMAIL: 2 blocks in use by no live text: 1999 2001"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("no damage (3 leaked blocks)"), std::string::npos) << run.output;
}

// The host's multi-mail keeps one text for several mail records until the last one is gone.
TEST(Bbscheck, MailRecordsSharingOneTextAreNoDamage) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    const std::string mails = bytes_of(bbs, "DATA/EMAIL.DAT");
    std::string copy = mails.substr(static_cast<std::size_t>(caller_mail(bbs)) * POST, POST);
    copy.replace(89, 2, word16(3));  // the same letter to user 3
    test_support::write_file(bbs.file("DATA/EMAIL.DAT"), mails + copy);
    const auto run = bbscheck(bbs.root());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("(to #3@0): shares its text with mail"), std::string::npos)
        << run.output;

    // A mail on a post's text file is still damage.
    TestBbs other;
    ASSERT_TRUE(other.ok());
    const std::string idx = bytes_of(other, "DATA/GENERAL.SUB");
    test_support::patch_file(other.file("DATA/EMAIL.DAT"),
                             static_cast<std::size_t>(caller_mail(other)) * POST + REF,
                             idx.substr(demo::GENERAL_FILE_POST * POST + REF, 5));
    const auto damaged = bbscheck(other.root());
    EXPECT_EQ(damaged.exit_code, 1) << damaged.output;
    EXPECT_NE(damaged.output.find("also belongs to sub 1 GENERAL post 1"), std::string::npos)
        << damaged.output;
}

TEST(Bbscheck, UnreadableBbsExitsTwo) {
    const std::function<void(const TestBbs&)> cases[] = {
        [](const TestBbs& b) { fs::remove(b.file("CONFIG.DAT")); },
        [](const TestBbs& b) { fs::resize_file(b.file("CONFIG.DAT"), 100); },
        [](const TestBbs& b) { fs::remove(b.file("DATA/SUBS.DAT")); },
        [](const TestBbs& b) { fs::remove_all(b.file("DATA")); },
    };
    for (const auto& damage : cases) {
        TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        damage(bbs);
        const auto run = bbscheck(bbs.root());
        EXPECT_EQ(run.exit_code, 2) << run.output;
        EXPECT_NE(run.output.find("bbscheck: cannot read the BBS in"), std::string::npos)
            << run.output;
    }
    EXPECT_EQ(bbscheck("/nonexistent/bbs").exit_code, 2);
}

// The refusal names the exact cause, as the door's start-up does.
TEST(Bbscheck, UnreadableBbsNamesTheCause) {
    const struct {
        std::function<void(const TestBbs&)> damage;
        std::string cause;
    } cases[] = {
        {[](const TestBbs& b) { fs::remove(b.file("CONFIG.DAT")); },
         "cannot open CONFIG.DAT: No such file or directory"},
        {[](const TestBbs& b) { fs::resize_file(b.file("CONFIG.DAT"), 100); },
         "CONFIG.DAT is 100 bytes, shorter than its layout of " + std::to_string(config_dat::SIZE) +
             " bytes"},
        {[](const TestBbs& b) { fs::remove(b.file("DATA/SUBS.DAT")); }, "SUBS.DAT"},
        {[](const TestBbs& b) { fs::remove_all(b.file("DATA")); }, ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        c.damage(bbs);
        const auto run = bbscheck(bbs.root());
        EXPECT_EQ(run.exit_code, 2) << run.output;
        EXPECT_NE(run.output.find(c.cause), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("CONFIG.DAT, its data directory or SUBS.DAT"), std::string::npos)
            << run.output;
    }
    EXPECT_NE(bbscheck("/nonexistent/bbs").output.find("cannot enter the directory"),
              std::string::npos);
}

}  // namespace

namespace {

HostContext bbs_context(const TestBbs& bbs) {
    HostContext ctx;
    ctx.data_dir = bbs.file("DATA/");
    ctx.msgs_dir = bbs.file("MSGS/");
    ctx.journal_path = bbs.file("CORVIDEX.JNL");
    return ctx;
}

// A door killed in the middle of a change to STATUS.DAT: the change stays in the journal.
void leave_a_change_unfinished(const HostContext& ctx) {
    const pid_t child = fork();
    if (child == 0) {
        host_files::set_after_write_hook([] { ::kill(getpid(), SIGKILL); });
        HostTransaction tx(ctx);
        int h = -1;
        if (tx.begin().ok() && tx.open(ctx.data_dir + "STATUS.DAT", HostOpen::must_exist, h).ok() &&
            tx.write(h, 87, "\xff\xff", 2).ok())
            (void)tx.commit();
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

// A journal holding a stopped change means a half-made state, however whole each file looks:
// bbscheck, which writes nothing, says so until the door's next start has settled it.
TEST(Bbscheck, AChangeLeftUnfinishedIsDamageUntilTheDoorStarts) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    const HostContext ctx = bbs_context(bbs);
    ASSERT_NO_FATAL_FAILURE(leave_a_change_unfinished(ctx));
    const auto run = bbscheck(bbs.root());
    EXPECT_NE(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("a change left unfinished: start the door to roll it back"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("no damage"), std::string::npos) << run.output;
    ASSERT_TRUE(recover_journal(ctx).ok());
    const auto after = bbscheck(bbs.root());
    EXPECT_EQ(after.exit_code, 0) << after.output;
}

// A node's own start directory links to the BBS's CONFIG.DAT, its directories and the one
// corvidex.usr: bbscheck run on it locks and reads the journal beside that one file, which every
// door of the BBS uses, and so sees what a stopped door left.
TEST(Bbscheck, FromANodeDirectorySeesTheSharedJournal) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    ASSERT_TRUE(test_support::write_file(bbs.file("corvidex.usr"), ""));
    const std::string node = bbs.file("NODE2");
    fs::create_directory(node);
    for (const char* name : {"CONFIG.DAT", "DATA", "MSGS", "corvidex.usr"})
        fs::create_symlink(bbs.file(name), node + "/" + name);
    ASSERT_EQ(bbscheck(node).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(leave_a_change_unfinished(bbs_context(bbs)));
    const auto run = bbscheck(node);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("a change left unfinished"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(node + "/CORVIDEX.JNL"));
}

}  // namespace
