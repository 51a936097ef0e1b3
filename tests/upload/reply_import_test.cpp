// SPDX-License-Identifier: Apache-2.0
// The whole upload in local mode with the real archiver: the rebuilt texts, the count and the
// save, file names in any letter case, the early errors, control replies, no-write mode, and
// crafted packets that must leave every host file as it was.
#include "upload/reply_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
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
#include "session/running_door.h"
#include "tests/core/local_console.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/door_user_file.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_reply.h"

namespace {

using test_support::TempDir;
using test_support::TestBbs;

// Builds a zip archive member by member: "f=NAME=SOURCE" stores a file under NAME, "l=NAME=TARGET"
// a symbolic link. Python's zipfile writes exactly the names given, "../" and "/" included.
const char* MAKE_ZIP = R"(import sys, zipfile, stat
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for a in sys.argv[2:]:
        kind, name, src = a.split('=', 2)
        if kind == 'f':
            z.writestr(zipfile.ZipInfo(name), open(src, 'rb').read())
        else:
            zi = zipfile.ZipInfo(name)
            zi.create_system = 3
            zi.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(zi, src)
)";

// Quotes one shell word so that spaces and symbols in a path reach the command unchanged. Nothing
// is escaped, so s must not hold a single quote itself.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// Each test gets its own BBS directory, console and scratch directory. The usual path is to pack a
// reply packet into TEMP with one of the put_ helpers, call run(), then read the host files back
// from disk and compare them with what was there before.
struct Import : ::testing::Test {
    door_test::LocalConsole console;
    TestBbs bbs;
    // Refers to state that bbs owns, so it has to stay declared after bbs: members are initialised
    // in the order they are declared.
    DoorState& door = bbs.state();
    TempDir scratch;

    void SetUp() override {
        ASSERT_TRUE(bbs.ok());
        door.local_mode = 1;  // the demo BBS came with a fresh door state
        ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
        door.speed_text = "KB";
        door.port_speed = demo::PORT_SPEED;
        door.door_user.set_name("JOHN DOE");
        door.door_user.set_protocol(1);
        door.door_user.set_compression(0);  // ZIP: pkunzip
        // Every sub starts with a value of 1. The control reply test relies on this, since a DROP
        // shows only as a change from 1 to 0.
        for (int i = 0; i < MAX_SUBS; ++i) door.door_user.set_qscan(i, 1);
        // The build's compat directory goes in front of the old PATH, so a program found there
        // wins over one of the same name installed on the system.
        const std::string path = std::string(CORVIDEX_BUILD_DIR) + "/compat:" + std::getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        test_support::write_file(scratch.file("make_zip.py"), MAKE_ZIP);
    }

    // A REP in the work directory holding the given members.
    void put_archive(const std::string& rep_name, const std::vector<std::string>& members) {
        // The command line is the script, then the archive to write, then one argument per member.
        // Each part is quoted separately because the member strings hold paths.
        std::string cmd = "python3 " + quoted(scratch.file("make_zip.py")) + " " +
                          quoted(bbs.file("TEMP/" + rep_name));
        for (const std::string& m : members) cmd += " " + quoted(m);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The bytes pass through one fixed scratch file and are packed under msg_name. The packet's
    // own name and the name inside it can therefore differ in letter case independently of each
    // other.
    void put_rep(const std::string& msg_bytes, const std::string& rep_name = "MY_GREAT.REP",
                 const std::string& msg_name = "MY_GREAT.MSG") {
        test_support::write_file(scratch.file("msg"), msg_bytes);
        put_archive(rep_name, {"f=" + msg_name + "=" + scratch.file("msg")});
    }
    void put_replies(const std::vector<DemoReply>& replies) {
        put_rep(reply_messages("MY_GREAT", replies));
    }

    // Goes back to the start directory after the import, so the checks that follow begin in the
    // same place whatever the import did with the current directory.
    void run() {
        reply_import(door, door.user_number, door.start_dir, door.speed_text);
        dos::set_current_dir(door.start_dir);
    }
    // Turns each CR LF into a single LF by erasing the CR; a CR on its own stays. Reading takes
    // the text away from the console, so a test that checks several lines keeps the result in a
    // variable instead of calling this twice.
    std::string shown() {
        std::string s = console.shown();
        for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
        return s;
    }
    // Every host file: the data and message directories.
    test_support::TreeSnapshot host_files() {
        // The keys carry the directory name, so files of the same name in DATA and MSGS stay
        // apart. Files elsewhere, such as corvidex.usr or those in TEMP, are not covered and need
        // checks of their own.
        test_support::TreeSnapshot host;
        for (const char* dir : {"DATA", "MSGS"})
            for (auto& [path, bytes] : test_support::snapshot_tree(bbs.file(dir)))
                host[std::string(dir) + "/" + path] = bytes;
        return host;
    }
    // Reads the record from the user file and not from the door state, so a test sees what was
    // really saved. The check is an EXPECT because GoogleTest allows ASSERT only in functions that
    // return void.
    HostUser caller_record() {
        HostUser u;
        EXPECT_TRUE(read_user_record(door, demo::CALLER_USER, u).ok());
        return u;
    }
    // Reads the sub list and the index from disk on each call, so a result taken before run()
    // remains the old picture to compare with. A sub number past the list throws from at().
    PostIndex index_of(int s) {
        std::vector<SubBoard> subs;
        read_subs(door, subs);
        PostIndex p;
        read_post_index(door, subs.at(static_cast<std::size_t>(s)), p);
        return p;
    }
    // Posts are numbered from 1, so the newest one is records[count] and not records[count - 1].
    // The sub must hold at least one post for the result to mean anything.
    std::string newest_text(int s) {
        std::vector<SubBoard> subs;
        read_subs(door, subs);
        PostIndex p = index_of(s);
        return read_text(
            door, subs[static_cast<std::size_t>(s)].file_name(),
            MessageRef::from_bytes(p.records[static_cast<std::size_t>(p.count)].message()));
    }
};

// The '*' status makes the reply private. The address is a user number such as "#3" on this
// system, or "#6@77" for user 6 on node 77.
DemoReply mail_to(const std::string& to, const std::string& body) {
    DemoReply r;
    r.status = '*';
    r.to = to;
    r.subject = "Private";
    r.body = body;
    return r;
}

// A match is 24 characters long: 3 for the day, 3 for the month, 2 for the date, 8 for the time, 4
// for the year and 4 blanks between them. The test below cuts out exactly that many.
const std::regex DATE_LINE(
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [12][0-9]{3}");

TEST_F(Import, ReplyTextIsRebuiltForTheHost) {
    struct Case {
        const char* body;
        std::string stored_body;
    };
    // The first body is 12 bytes long, so its 128-byte block is filled up with 116 blanks. Both
    // line ends then grow from one byte to two, which makes the stored body 130 bytes; the padding
    // is kept.
    const Case cases[] = {
        {"Hello\nWorld\n", "Hello\r\nWorld\r\n" + std::string(116, ' ')},
        {"", ""},  // a block count of 1: no body records
    };
    for (const Case& c : cases) {
        put_replies({post_in(demo::SUB_GENERAL, c.body)});
        // Read anew in each round, because both cases post to the same BBS and the first has
        // already raised the counter.
        const uint16_t posted = le::get16(caller_record().bytes.data(), user_lst::MESSAGES_POSTED);
        run();

        const std::string text = newest_text(demo::SUB_GENERAL);
        const std::string head = "John Doe #2 @1\r\n";
        // Stops the test before the substr calls below, which throw when they start past the end
        // of a text that is too short.
        ASSERT_GT(text.size(), head.size() + 24);
        EXPECT_EQ(text.substr(0, head.size()), head);
        EXPECT_TRUE(std::regex_match(text.substr(head.size(), 24), DATE_LINE))
            << text.substr(head.size(), 24);
        // "ALL" and 22 blanks make 25 characters, the full width of the name field in a QWK
        // header, so the field is expected with its padding.
        EXPECT_EQ(text.substr(head.size() + 24), "\r\nResponse To: ALL" + std::string(22, ' ') +
                                                     "\r\n\r\n" + c.stored_body +
                                                     "\r\nCorvidex 4.1: MY GREAT BBS - @1");
        EXPECT_EQ(le::get16(caller_record().bytes.data(), user_lst::MESSAGES_POSTED), posted + 1);
        EXPECT_NE(shown().find("1 New Message(s) Imported....Thanks For Using Corvidex."),
                  std::string::npos);
    }
}

// Six replies go in and two are refused, the one for the restricted sub and the one for the sub
// without an index. The refusals stand between good replies, so the test also shows that the
// import goes on after each.
TEST_F(Import, CountsWhatWasStoredAndSavesTheCaller) {
    const uint16_t posted = le::get16(caller_record().bytes.data(), user_lst::MESSAGES_POSTED);
    const uint16_t net_posts = le::get16(caller_record().bytes.data(), user_lst::NET_POSTS);
    const uint16_t today = le::get16(caller_record().bytes.data(), user_lst::POSTS_TODAY);
    // A sub whose index is missing refuses its reply alone: the rest of the packet goes in.
    put_replies({mail_to("#3", "to low level"), post_in(demo::SUB_GENERAL, "one"),
                 post_in(demo::SUB_ANNOUNCE, "refused: level 255 only"),
                 post_in(demo::SUB_NO_INDEX, "refused: no index"), mail_to("#6@77", "far away"),
                 post_in(demo::SUB_NETCHAT, "network")});
    run();
    const std::string screen = shown();
    EXPECT_NE(screen.find("4 New Message(s) Imported"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Cannot Access The Post Index - Message Not Posted."), std::string::npos)
        << screen;
    const HostUser u = caller_record();
    // The four stored replies are two mails and two posts, and all four raise this counter. Only
    // the post in the network sub raises the network counter, and only the two public posts raise
    // the daily one.
    EXPECT_EQ(le::get16(u.bytes.data(), user_lst::MESSAGES_POSTED), posted + 4);
    EXPECT_EQ(le::get16(u.bytes.data(), user_lst::NET_POSTS), net_posts + 1);
    EXPECT_EQ(le::get16(u.bytes.data(), user_lst::POSTS_TODAY), today + 2);
    // Two replies leave this system, the mail to node 77 and the network post, and two network
    // files are expected after the run.
    EXPECT_TRUE(test_support::file_exists(bbs.file("DATA/P0.NET")));
    EXPECT_TRUE(test_support::file_exists(bbs.file("DATA/P1.NET")));
    // Local mode keeps the reply packet and its message file for the sysop.
    EXPECT_TRUE(test_support::file_exists(bbs.file("TEMP/MY_GREAT.REP")));
    EXPECT_TRUE(test_support::file_exists(bbs.file("TEMP/MY_GREAT.MSG")));
}

// The packet holds only the first block and no reply record. The leftover index file in TEMP must
// go all the same, so the clean-up cannot depend on something having been imported.
TEST_F(Import, NothingImportedSavesNothingButCleansUp) {
    test_support::write_file(bbs.file("TEMP/old.ndx"), "left from a packet");
    put_rep(reply_first_block("MY_GREAT"));
    const auto before = host_files();
    run();
    EXPECT_EQ(test_support::diff_trees(before, host_files()), "");
    EXPECT_EQ(shown().find("Message(s) Imported"), std::string::npos);
    EXPECT_FALSE(test_support::file_exists(bbs.file("TEMP/old.ndx")));
}

TEST_F(Import, FileNamesInAnyLetterCase) {
    // The packet and its message file are spelled differently in each pair, so both names have to
    // be looked up without regard to case, and separately.
    const std::pair<const char*, const char*> names[] = {{"my_great.rep", "MY_GREAT.MSG"},
                                                         {"My_Great.Rep", "my_great.msg"},
                                                         {"MY_GREAT.REP", "My_Great.Msg"}};
    for (auto [rep, msg] : names) {
        // On a file system that tells letter case apart, the spellings of an earlier round would
        // lie beside the new ones and could be picked up in their place. All six are removed
        // first.
        for (const char* old : {"my_great.rep", "My_Great.Rep", "MY_GREAT.REP", "MY_GREAT.MSG",
                                "my_great.msg", "My_Great.Msg"})
            std::remove(bbs.file(std::string("TEMP/") + old).c_str());
        // The body carries the packet's spelling, so the newest text proves that this round's
        // reply was stored and not an earlier one.
        put_rep(
            reply_messages("MY_GREAT", {post_in(demo::SUB_GENERAL, "case " + std::string(rep))}),
            rep, msg);
        run();
        EXPECT_NE(newest_text(demo::SUB_GENERAL).find("case " + std::string(rep)),
                  std::string::npos)
            << rep << " " << msg;
    }
}

TEST_F(Import, EarlyEndsShowTheirErrors) {
    struct Case {
        const char* why;
        int protocol;
        bool rep;
        bool msg;
        const char* shown;
    };
    const Case cases[] = {
        {"no protocol", 0, true, true, "No Transfer Protocol - Transfer Aborted"},
        {"no reply packet", 1, false, false, "ERROR! MY_GREAT.REP Upload packet NOT FOUND."},
        {"packet without message file", 1, true, false,
         "ERROR! MY_GREAT.MSG Message File NOT FOUND."},
    };
    for (const Case& c : cases) {
        door.door_user.set_protocol(static_cast<int16_t>(c.protocol));
        if (c.rep) {
            // This archive unpacks without trouble but has no message file in it, which separates
            // a missing message file from a packet that cannot be read.
            test_support::write_file(scratch.file("other"), "not a reply");
            put_archive("MY_GREAT.REP", {"f=OTHER.TXT=" + scratch.file("other")});
        }
        // Writes the packet again under the same name. When both flags are set, this valid packet
        // replaces the one made just above, so the missing protocol is the only reason left for
        // the import to stop.
        if (c.msg) put_replies({post_in(demo::SUB_GENERAL, "x")});
        const auto before = host_files();
        run();
        EXPECT_NE(shown().find(c.shown), std::string::npos) << c.why;
        EXPECT_EQ(test_support::diff_trees(before, host_files()), "") << c.why;
        if (c.rep && !c.msg) {
            // The unpacked member proves that the archive was opened, so the error came from the
            // search for the message file.
            EXPECT_TRUE(test_support::file_exists(bbs.file("TEMP/OTHER.TXT"))) << c.why;
        }
        // The next case may need to start with no packet at all.
        std::remove(bbs.file("TEMP/MY_GREAT.REP").c_str());
    }
}

// Packets a caller could craft: each must leave every host file as it was.
struct CraftedCase {
    const char* why;
    std::vector<std::string> members;  // archive members; OUTSIDE is a valid reply file elsewhere
    bool link_in_work_dir;             // a link named like the message file waits in the work dir
    // Opening a FIFO for reading normally blocks until a writer appears, so an import that opened
    // it like a plain file would hang instead of failing a check.
    bool fifo_in_work_dir;
};

TEST_F(Import, CraftedPacketsChangeNoHostFile) {
    // The target is a valid reply file for this BBS. If any case got the import to read it, a new
    // post in GENERAL would show up in the comparison of the host files.
    const std::string outside = scratch.file("outside.msg");
    test_support::write_file(outside,
                             reply_messages("MY_GREAT", {post_in(demo::SUB_GENERAL, "smuggled")}));
    const CraftedCase cases[] = {
        {"packed link named like the message file", {"l=MY_GREAT.MSG=" + outside}, false, false},
        {"member above the work directory", {"f=../MY_GREAT.MSG=" + outside}, false, false},
        {"member with an absolute path",
         {"f=" + scratch.file("abs/MY_GREAT.MSG") + "=" + outside},
         false,
         false},
        {"link already in the work directory", {"f=OTHER.TXT=" + outside}, true, false},
        {"FIFO named like the message file", {"f=OTHER.TXT=" + outside}, false, true},
    };
    for (const CraftedCase& c : cases) {
        std::remove(bbs.file("TEMP/MY_GREAT.MSG").c_str());
        std::remove(bbs.file("TEMP/MY_GREAT.REP").c_str());
        if (c.link_in_work_dir) {
            // The link uses the lower-case spelling, which the search accepts for an ordinary
            // file, so it is refused for being a link and not for its name.
            ASSERT_EQ(symlink(outside.c_str(), bbs.file("TEMP/my_great.msg").c_str()), 0);
        }
        if (c.fifo_in_work_dir) {
            ASSERT_EQ(mkfifo(bbs.file("TEMP/MY_GREAT.MSG").c_str(), 0600), 0);
        }
        put_archive("MY_GREAT.REP", c.members);
        const auto before = host_files();
        run();
        EXPECT_EQ(test_support::diff_trees(before, host_files()), "") << c.why;
        EXPECT_EQ(shown().find("Message(s) Imported"), std::string::npos) << c.why;
        // A "../" member unpacked from TEMP would land in the BBS directory itself. That is
        // outside DATA and MSGS, so the snapshot would miss it.
        EXPECT_FALSE(test_support::file_exists(bbs.file("MY_GREAT.MSG"))) << c.why;
        EXPECT_FALSE(test_support::file_exists(scratch.file("abs/MY_GREAT.MSG"))) << c.why;
        // Removes the link and not the file it points to, so the outside file is still there for
        // the next case.
        std::remove(bbs.file("TEMP/my_great.msg").c_str());
    }
}

// Reply files with damaged records: nothing of them may become stored text.
struct DamagedCase {
    const char* why;
    std::string msg;
};

// Replaces the block count in the first block of a reply record and leaves the other header fields
// and the body alone, so the count is the only damage. The record must be at least one block long.
std::string with_blocks(std::string record, const std::string& blocks) {
    QwkHeader h;
    std::copy_n(record.begin(), qwk::BLOCK_SIZE, h.bytes.begin());
    h.set_field(qwk::BLOCKS, qwk::BLOCKS_LEN, blocks);
    return std::string(reinterpret_cast<const char*>(h.bytes.data()), qwk::BLOCK_SIZE) +
           record.substr(qwk::BLOCK_SIZE);
}

TEST_F(Import, DamagedReplyFilesStoreNothing) {
    const std::string first = reply_first_block("MY_GREAT");
    // A short body takes one block and the header another, so the true count is 2. A count of 5
    // therefore claims four body blocks where the file has one.
    const std::string one = reply_record(post_in(demo::SUB_GENERAL, "two blocks\n"));
    // These 38,400 line feeds become 76,800 bytes as CR LF pairs, more than the 66,560 bytes of
    // the other oversized body. The size has to be judged after the conversion, since the body as
    // packed is much smaller.
    DemoReply line_ends =
        post_in(demo::SUB_GENERAL, std::string(300 * 128, '\n'));  // doubles on conversion
    DemoReply huge = post_in(demo::SUB_GENERAL, std::string(520 * 128, 'x'));
    const DamagedCase cases[] = {
        {"block count 0", first + with_blocks(one, "0")},
        {"negative block count", first + with_blocks(one, "-3")},
        {"block count not a number", first + with_blocks(one, "two")},
        {"file ends inside the body", first + with_blocks(one, "5")},
        {"block count far past the end", first + with_blocks(one, "999999")},
        {"header record cut short", first + one.substr(0, 100)},
        {"body over 127 text blocks", first + reply_record(huge)},
        {"over 127 blocks once line ends are converted", first + reply_record(line_ends)},
    };
    for (const DamagedCase& c : cases) {
        put_rep(c.msg);
        const auto before = host_files();
        run();
        EXPECT_EQ(test_support::diff_trees(before, host_files()), "") << c.why;
    }
}

TEST_F(Import, DamagedHeaderIsSkippedAndTheNextReplyImported) {
    const std::string good = reply_record(post_in(demo::SUB_GENERAL, "after the damage"));
    std::string bad(qwk::BLOCK_SIZE, ' ');  // no block count at all
    // The damaged header is a single block, so the good record starts right behind it. The import
    // finds it only if it moves on by exactly one block after a header without a usable count.
    put_rep(reply_first_block("MY_GREAT") + bad + good);
    run();
    EXPECT_NE(newest_text(demo::SUB_GENERAL).find("after the damage"), std::string::npos);
    EXPECT_NE(shown().find("1 New Message(s) Imported"), std::string::npos);
}

TEST_F(Import, NoWriteReportsAsUsualAndChangesNoHostFile) {
    door.no_write = 1;
    // The ADD command would change the caller's door settings, so no-write mode is tested on
    // control replies as well as on posts and mail.
    DemoReply add = post_in(demo::SUB_ANNOUNCE, "", "ADD");
    add.to = "Corvidex";
    put_replies({post_in(demo::SUB_GENERAL, "public"), post_in(demo::SUB_NETCHAT, "network"),
                 mail_to("#3", "local"), mail_to("#3@77", "remote"), add});
    const auto before = host_files();
    // The door's own user file lies outside the directories that host_files() covers, so it is
    // compared separately.
    const auto door_user_file = test_support::read_file(bbs.file("corvidex.usr"));
    run();
    EXPECT_EQ(test_support::diff_trees(before, host_files()), "");
    EXPECT_EQ(test_support::read_file(bbs.file("corvidex.usr")), door_user_file);
    const std::string s = shown();
    // The two posts and two mails are counted although nothing was stored; the ADD command is not.
    // The network message likewise appears without a packet being written.
    EXPECT_NE(s.find("4 New Message(s) Imported"), std::string::npos);
    EXPECT_NE(s.find("Adding Post To Network Packet."), std::string::npos);
}

TEST_F(Import, ControlRepliesConfigureInsteadOfPosting) {
    // The three commands vary the letter case of the name and of the command, and one name has
    // leading blanks. All of them must still be recognised.
    DemoReply drop = post_in(demo::SUB_GENERAL, "", "DROP");
    drop.to = "corvidex";
    DemoReply add = post_in(demo::SUB_NETCHAT, "", "add");
    add.to = "  CORVIDEX";
    DemoReply reset = post_in(demo::SUB_NEAR_FULL, "", "RESET -2");
    reset.to = "Corvidex";
    // Addressed to the door, but with a subject that is no command, so it must be posted like any
    // other reply.
    DemoReply not_control = post_in(demo::SUB_GENERAL, "to the door, but no command", "Thanks");
    not_control.to = "Corvidex";
    // SetUp() set this to 1. Without the 0 here the ADD would have nothing to change and its check
    // would pass by itself.
    door.door_user.set_qscan(demo::SUB_NETCHAT, 0);
    put_replies({drop, add, reset, not_control});
    // Taken before the run, because the expected pointer is worked out from the posts that were
    // there when the reset was handled.
    const PostIndex near_full = index_of(demo::SUB_NEAR_FULL);
    const int general_posts = index_of(demo::SUB_GENERAL).count;
    run();

    EXPECT_EQ(door.door_user.qscan(demo::SUB_GENERAL), 0);
    EXPECT_EQ(door.door_user.qscan(demo::SUB_NETCHAT), 1);
    // Saved in corvidex.usr under the caller's name.
    ASSERT_GE(test_support::read_file(bbs.file("corvidex.usr")).size(), DOOR_USER_SIZE);
    const auto saved = test_support::door_users_named(bbs.file("corvidex.usr"), "JOHN DOE");
    for (const DoorUser& r : saved) {
        EXPECT_EQ(r.qscan(demo::SUB_GENERAL), 0);
        EXPECT_EQ(r.qscan(demo::SUB_NETCHAT), 1);
    }
    EXPECT_FALSE(saved.empty());
    // RESET -2 offers the two newest posts again.
    const uint32_t want =
        near_full.records[static_cast<std::size_t>(near_full.count - 2)].qscan_number();
    // The record holds one 4-byte pointer for each sub, so the sub number is multiplied by 4.
    EXPECT_EQ(
        le::get32(caller_record().bytes.data(), user_lst::QSCAN_PTR + 4 * demo::SUB_NEAR_FULL),
        want);
    // Only the ordinary reply is posted and counted.
    EXPECT_EQ(index_of(demo::SUB_GENERAL).count, general_posts + 1);
    EXPECT_NE(shown().find("1 New Message(s) Imported"), std::string::npos);
}

// Every hidden entry and adapter directory in the work directory.
std::vector<std::string> hidden_in(const std::string& dir) {
    std::vector<std::string> names;
    // The iterator leaves out "." and "..", so a name that starts with a dot is a real entry. The
    // order is unspecified, which does not matter while the caller expects a single name.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    return names;
}

// Reply packets made to hurt the BBS: each is refused or bounded, with one clear line to the
// caller; a refused one changes no host file; nothing hidden the packet held stays behind.
TEST_F(Import, HostilePacketsAreRefusedOrBounded) {
    const std::string damaged(128, '\0');  // a header without a block count
    const std::string reply = reply_record(post_in(demo::SUB_GENERAL, "after the damage"));
    const std::string big = scratch.file("big");
    // The comma expression first creates the empty file, since truncate() does not create one, and
    // then stretches it to one byte more than 16 MiB without writing the data.
    ASSERT_EQ(truncate((test_support::write_file(big, ""), big.c_str()), (16 << 20) + 1), 0);
    const std::string junk = scratch.file("junk");
    test_support::write_file(junk, std::string(1000, '\0'));
    const std::string good_msg = scratch.file("good.msg");
    test_support::write_file(good_msg, reply_messages("MY_GREAT", {post_in(0, "beside junk")}));
    // A good reply follows 1000 damaged headers and must not be reached. The short run below puts
    // the same reply behind three, where it must be, so the import tolerates a few damaged headers
    // but not a flood.
    std::string flood = reply_first_block("MY_GREAT");
    for (int i = 0; i < 1000; ++i) flood += damaged;
    flood += reply;
    std::string short_run = reply_first_block("MY_GREAT");
    for (int i = 0; i < 3; ++i) short_run += damaged;
    short_run += reply;
    const std::string garbage = scratch.file("garbage");
    test_support::write_file(garbage, "this is not a zip archive");

    struct Case {
        const char* why;
        std::string msg;                   // the .MSG bytes, or
        std::vector<std::string> members;  // the archive's members when msg is empty
        bool stored;                       // the reply after it reaches GENERAL
        std::vector<std::string> shown;    // each once
    };
    const Case cases[] = {
        {"a first record naming another BBS",
         reply_messages("OTHERBBS", {post_in(demo::SUB_GENERAL, "foreign")}),
         {},
         false,
         {"This Reply Packet Is For OTHERBBS, Not For This BBS: Nothing Imported."}},
        {"a flood of damaged headers",
         flood,
         {},
         false,
         {" SKIPPED...Damaged Reply Header.",
          " SKIPPED...Too Many Damaged Reply Headers, Import Ended."}},
        {"a short run of damaged headers",
         short_run,
         {},
         true,
         {" SKIPPED...Damaged Reply Header.", "1 New Message(s) Imported"}},
        {"a member far too large",
         "",
         {"f=MY_GREAT.MSG=" + big},
         false,
         {"ERROR! MY_GREAT.REP Upload packet refused: too large for a reply packet."}},
        {"an archive that is no archive",
         "",
         {},
         false,
         {"ERROR! MY_GREAT.REP Upload packet is damaged or unreadable."}},
        {"only a hidden member",
         "",
         {"f=.junk=" + junk},
         false,
         {"ERROR! MY_GREAT.REP Upload packet holds nothing to import."}},
        {"a hidden member beside the replies",
         "",
         {"f=.junk=" + junk, "f=MY_GREAT.MSG=" + good_msg},
         true,
         {"1 New Message(s) Imported"}},
        {"a packet without replies",
         reply_first_block("MY_GREAT"),
         {},
         false,
         {"The Reply Packet Holds No Replies: Nothing To Import."}},
    };
    // This hidden file was there before any packet. It must outlast every case, so the clean-up
    // may remove only the hidden entries that a packet brought.
    test_support::write_file(bbs.file("TEMP/.sysop"), "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        console.shown();  // what earlier cases showed
        for (const char* old : {"MY_GREAT.REP", "MY_GREAT.MSG"})
            std::remove(bbs.file(std::string("TEMP/") + old).c_str());
        // Three ways to make the packet: from message bytes, from a list of members, or, when both
        // are empty, from a file that is no zip archive.
        if (!c.msg.empty()) {
            put_rep(c.msg);
        } else if (!c.members.empty()) {
            put_archive("MY_GREAT.REP", c.members);
        } else {
            // The rename uses the file up, so it is written again for any later case that needs
            // it.
            std::rename(garbage.c_str(), bbs.file("TEMP/MY_GREAT.REP").c_str());
            test_support::write_file(garbage, "this is not a zip archive");
        }
        const int general = index_of(demo::SUB_GENERAL).count;
        const auto before = host_files();
        run();
        const std::string s = shown();
        for (const std::string& line : c.shown) {
            const std::size_t at = s.find(line);
            EXPECT_NE(at, std::string::npos) << line << "\n" << s;
            // Searches on from just behind the first hit. If there was none, at + 1 wraps round to
            // 0 and the search simply covers the whole text again.
            EXPECT_EQ(s.find(line, at + 1), std::string::npos) << line << " shown twice";
        }
        if (c.stored) {
            EXPECT_EQ(index_of(demo::SUB_GENERAL).count, general + 1);
        } else if (s.find("New Message(s) Imported") == std::string::npos) {
            EXPECT_EQ(test_support::diff_trees(before, host_files()), "");
        }
        EXPECT_EQ(hidden_in(bbs.file("TEMP")), std::vector<std::string>{".sysop"});
    }
}

// A subject is shown with its control bytes made dots (no escape reaches a terminal) and
// stored with its bytes as they came.
TEST_F(Import, ControlBytesOfASubjectAreNotShown) {
    // Holds the start of a window title sequence, a bell, a screen clear, a device control string
    // and a DEL, followed by two bytes above 0x7F. At 22 bytes it fits the 25-byte subject field
    // of a QWK header uncut.
    const std::string subject = "\x1b]0;owned\x07\x1b[2J\x1bP$q\x7f\x82t\xe9";
    DemoReply mail = mail_to("#1", "private");
    mail.subject = subject;
    put_replies({post_in(demo::SUB_GENERAL, "public", subject), mail});
    run();
    const std::string s = shown();
    // ESC, BEL and DEL each become one dot, so the length is unchanged. The bytes 0x82 and 0xE9
    // are characters in the DOS code pages and stay as they are.
    const std::string clean = ".]0;owned..[2J.P$q.\x82t\xe9";
    const std::size_t title = s.find("Title  : ");
    ASSERT_NE(title, std::string::npos) << s;
    EXPECT_NE(s.find(clean, title), std::string::npos) << s;
    EXPECT_NE(s.find("TITLE:" + clean), std::string::npos) << s;
    // The door's own screen clearing comes before; nothing of the subject after it.
    for (const char* escape : {"\x07", "\x1bP", "\x1b[2J", "\x1b]"})
        EXPECT_EQ(s.find(escape, title), std::string::npos) << escape;
    const PostIndex p = index_of(demo::SUB_GENERAL);
    // Compares only the beginning, so whatever follows the subject in the title field does not
    // matter.
    EXPECT_EQ(p.records[static_cast<std::size_t>(p.count)].title().rfind(subject, 0), 0u);
}

}  // namespace

// The import with a run state of its own, the door's global never set or reset: what a tool or
// a test gets now that the import takes the state it works on.
TEST(ImportWithOwnState, PostsAndSavesTheCallerWithoutTheGlobal) {
    // A copy of the global state, compared field by field at the end to show that the import
    // worked on its argument alone.
    const DoorState global_before = door;
    TempDir root, scratch;
    ASSERT_EQ(write_demo_bbs(root.path(), TestBbs::default_options()), 0);
    // Must come before the state is filled: start_dir is taken from the current directory, and
    // CONFIG.DAT is opened by a relative name.
    ASSERT_EQ(dos::set_current_dir(root.path()), 0);
    const int screen = open(scratch.file("screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(screen, 0);
    console::set_output_fd(screen);
    console::init();
    door_clock::set_time_scale(0.001);
    const std::string path = std::string(CORVIDEX_BUILD_DIR) + "/compat:" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);

    DoorState s;
    s.start_dir = dos::current_dir();
    s.local_mode = 1;
    s.speed_text = "KB";
    dos::File cfg;
    ASSERT_TRUE(cfg.open("CONFIG.DAT", dos::OpenMode::read_only));
    ASSERT_EQ(cfg.read(s.host_config.bytes.data(), s.host_config.bytes.size()),
              static_cast<long>(s.host_config.bytes.size()));
    s.user_number = demo::CALLER_USER;
    ASSERT_TRUE(read_user_record(door_read_context(s), demo::CALLER_USER, s.host_user).ok());
    // Fills the separate user fields from the raw record. The counter read a few lines below comes
    // from these fields, so the order matters.
    load_user_fields(s.host_user, s.user);
    s.pending_user = s.user;
    s.door_user.set_name("JOHN DOE");
    s.door_user.set_protocol(1);
    s.door_user.set_compression(0);
    const uint16_t posted = s.user.messages_posted;

    test_support::write_file(scratch.file("make_zip.py"), MAKE_ZIP);
    test_support::write_file(scratch.file("msg"),
                             reply_messages("MY_GREAT", {post_in(demo::SUB_GENERAL, "own state")}));
    const std::string zip = "python3 " + quoted(scratch.file("make_zip.py")) + " " +
                            quoted(root.file("TEMP/MY_GREAT.REP")) + " " +
                            quoted("f=MY_GREAT.MSG=" + scratch.file("msg"));
    ASSERT_EQ(std::system(zip.c_str()), 0);

    reply_import(s, s.user_number, s.start_dir, s.speed_text);

    std::vector<SubBoard> subs;
    read_subs(door_read_context(s), subs);
    PostIndex posts;
    ASSERT_GE(read_post_index(door_read_context(s), subs.at(demo::SUB_GENERAL), posts), 0);
    const PostHeader& newest = posts.records[static_cast<std::size_t>(posts.count)];
    EXPECT_NE(read_text(door_read_context(s), subs[demo::SUB_GENERAL].file_name(),
                        MessageRef::from_bytes(newest.message()))
                  .find("own state"),
              std::string::npos);
    HostUser saved;
    ASSERT_TRUE(read_user_record(door_read_context(s), demo::CALLER_USER, saved).ok());
    // The new count must be both in the user file and in the state that was passed in, so that a
    // later save from that state would not bring the old number back.
    EXPECT_EQ(le::get16(saved.bytes.data(), user_lst::MESSAGES_POSTED), posted + 1);
    EXPECT_EQ(s.user.messages_posted, posted + 1);
    EXPECT_NE(test_support::read_file(scratch.file("screen")).find("1 New Message(s) Imported"),
              std::string::npos);

    // The global is as it was.
    EXPECT_EQ(door.start_dir, global_before.start_dir);
    EXPECT_EQ(door.host_config.bytes, global_before.host_config.bytes);
    EXPECT_EQ(door.user_number, global_before.user_number);
    EXPECT_EQ(door.host_user.bytes, global_before.host_user.bytes);
    EXPECT_EQ(door.pending_user.messages_posted, global_before.pending_user.messages_posted);
    EXPECT_EQ(door.door_user.bytes, global_before.door_user.bytes);
    close(screen);
}
