// SPDX-License-Identifier: Apache-2.0
// Today's readers at the upload: every reply stored exactly once for a caller, the QWKE lines of a
// reply's body, TODOOR.EXT in the REP, and private replies marked "+".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "download/qwk_layout.h"
#include "host/email.h"
#include "host/host_files.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/core/local_console.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_reply.h"
#include "upload/offline_config.h"
#include "upload/reply_fingerprint.h"
#include "upload/reply_import.h"
#include "upload/reply_text.h"

namespace {

using test_support::TempDir;
using test_support::TestBbs;

// Takes the archive path first and then name=source pairs. Splitting at the first '=' alone lets a
// source path hold further ones. ZipInfo built from a bare name carries a constant date instead of
// the clock's, so the same replies packed twice give the same entry dates.
const char* MAKE_ZIP = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for a in sys.argv[2:]:
        name, src = a.split('=', 1)
        z.writestr(zipfile.ZipInfo(name), open(src, 'rb').read())
)";

// Wraps a path for the shell command of put_rep(). The string must hold no single quote itself,
// since that would end the quoting early.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// A std::string and not a char, so that "Subject: S" + E3 + "Body" concatenates. It also avoids
// writing "\xE3Body" in a literal, where the compiler would take the hex digit B as part of the
// escape.
const std::string E3(1, static_cast<char>(qwk::LINE_END));

// Gives each test a fresh board, scratch directory and console. A test packs replies with
// put_rep(), imports them with run(), and then reads the board's files back through the helpers
// instead of trusting the screen alone. bbs must stay declared before door, because door is a
// reference bound to the state that bbs owns.
struct Upload : ::testing::Test {
    door_test::LocalConsole console;
    TestBbs bbs;
    DoorState& door = bbs.state();
    TempDir scratch;

    void SetUp() override {
        ASSERT_TRUE(bbs.ok());
        door.local_mode = 1;
        ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
        door.speed_text = "KB";
        door.port_speed = demo::PORT_SPEED;
        door.door_user.set_name("JOHN DOE");
        door.door_user.set_protocol(1);
        door.door_user.set_compression(0);
        // Every sub starts switched on, so a qscan of 0 found after an import can only come from
        // something done later in the test.
        for (int i = 0; i < MAX_SUBS; ++i) door.door_user.set_qscan(i, 1);
        // The build's compat directory goes in front of PATH, so a program there wins over one of
        // the same name elsewhere. The change is to the process environment and is inherited by
        // the commands the tests start.
        const std::string path = std::string(CORVIDEX_BUILD_DIR) + "/compat:" + std::getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        test_support::write_file(scratch.file("make_zip.py"), MAKE_ZIP);
    }

    // MY_GREAT.REP holding the replies and, when given, TODOOR.EXT.
    void put_rep(const std::vector<DemoReply>& replies, const std::string& todoor = "") {
        // Rewritten at each call, as is the archive, so a test may send a second packet under the
        // same name. The replies become one MY_GREAT.MSG inside it.
        test_support::write_file(scratch.file("msg"), reply_messages("MY_GREAT", replies));
        std::string cmd = "python3 " + quoted(scratch.file("make_zip.py")) + " " +
                          quoted(bbs.file("TEMP/MY_GREAT.REP")) + " " +
                          quoted("MY_GREAT.MSG=" + scratch.file("msg"));
        if (!todoor.empty()) {
            test_support::write_file(scratch.file("todoor"), todoor);
            cmd += " " + quoted("TODOOR.EXT=" + scratch.file("todoor"));
        }
        // An ASSERT in a helper returns from the helper only: the test is marked failed but its
        // body goes on to run() without a good packet. The command is printed to explain the later
        // failures.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Imports the packet that put_rep() left in TEMP and returns what this import alone showed.
    // Each test packs again before importing again.
    std::string run() {
        console.shown();  // what earlier runs showed
        reply_import(door, door.user_number, door.start_dir, door.speed_text);
        // Returns to the start directory whatever directory the import left current, so later
        // steps of the test do not depend on it.
        dos::set_current_dir(door.start_dir);
        std::string s = console.shown();
        // Turns CR LF into LF by erasing the CR, starting over from the front each time. "\r\r\n"
        // thus becomes "\r\n" and then "\n", while a CR with no LF after it stays. Each pass
        // shortens the string, so the loop ends.
        for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
        return s;
    }
    // Reads the list of subs from the board again at each call, so nothing cached hides a change
    // made by an import. A number outside the list throws from at(), which fails the test.
    SubBoard sub(int s) {
        std::vector<SubBoard> subs;
        read_subs(door, subs);
        return subs.at(static_cast<std::size_t>(s));
    }
    // The records are numbered from 1: records[count] is the newest post and records[count - 1]
    // the one before it. Callers that index from the end must first know that count is large
    // enough.
    PostIndex index_of(int s) {
        PostIndex p;
        read_post_index(door, sub(s), p);
        return p;
    }
    // Every text of a sub's posts, oldest first.
    std::vector<std::string> texts_of(int s) {
        const PostIndex p = index_of(s);
        std::vector<std::string> out;
        for (int k = 1; k <= p.count; ++k)
            out.push_back(read_text(
                door, sub(s).file_name(),
                MessageRef::from_bytes(p.records[static_cast<std::size_t>(k)].message())));
        return out;
    }
    // Counts posts that contain the words, not occurrences: a post holding them twice counts once.
    // It is a substring search, so "kept" would also match "also kept"; callers pass words unique
    // to one reply or anchor them with line ends.
    int count_bodies(int s, const std::string& body) {
        int n = 0;
        for (const std::string& t : texts_of(s))
            if (t.find(body) != std::string::npos) ++n;
        return n;
    }
    std::vector<MailHeader> mails() {
        std::vector<MailHeader> out;
        const std::string bytes = test_support::read_file(bbs.file("DATA/EMAIL.DAT"));
        // Walks whole fixed-size records; a shorter remainder at the end of the file is not read.
        for (std::size_t at = 0; at + email_dat::RECORD_SIZE <= bytes.size();
             at += email_dat::RECORD_SIZE) {
            MailHeader m;
            std::copy_n(bytes.begin() + static_cast<long>(at), email_dat::RECORD_SIZE,
                        m.bytes.begin());
            // A record addressed to user 0 is left out. The rest keep the order of the file, which
            // is why tests look at back() for the mail just imported.
            if (m.to_user() != 0) out.push_back(m);
        }
        return out;
    }
};

TEST_F(Upload, TheSameRepTwiceImportsNothingTheSecondTime) {
    const std::vector<DemoReply> replies = {post_in(demo::SUB_GENERAL, "first of two\n"),
                                            post_in(demo::SUB_NETCHAT, "second of two\n")};
    put_rep(replies);
    EXPECT_NE(run().find("2 New Message(s) Imported"), std::string::npos);
    // Taken after the first import, so the comparison below covers the second one alone. Whole
    // trees are compared, which catches a changed counter or header as well as an extra post.
    const auto before = test_support::snapshot_tree(bbs.file("DATA"));
    const auto msgs_before = test_support::snapshot_tree(bbs.file("MSGS"));
    const std::string user_before = test_support::read_file(bbs.file("DATA/USER.LST"));

    put_rep(replies);
    const std::string shown = run();
    // Searched without a number or "New", so an import of any count would be noticed. The line
    // about skipped messages does not contain these words.
    EXPECT_EQ(shown.find("Message(s) Imported"), std::string::npos) << shown;
    EXPECT_NE(shown.find("2 Message(s) Skipped As Already Imported."), std::string::npos) << shown;
    EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(bbs.file("DATA"))), "");
    EXPECT_EQ(test_support::diff_trees(msgs_before, test_support::snapshot_tree(bbs.file("MSGS"))),
              "");
    EXPECT_EQ(count_bodies(demo::SUB_GENERAL, "first of two"), 1);
}

TEST_F(Upload, AChangedRepAddsJustItsNewReply) {
    std::vector<DemoReply> replies = {post_in(demo::SUB_GENERAL, "kept\n"),
                                      post_in(demo::SUB_GENERAL, "also kept\n")};
    put_rep(replies);
    run();
    replies.push_back(post_in(demo::SUB_GENERAL, "the new one\n"));
    // The same words under another subject are another reply.
    replies.push_back(post_in(demo::SUB_GENERAL, "kept\n", "Re: Something else"));
    put_rep(replies);
    const std::string shown = run();
    EXPECT_NE(shown.find("2 New Message(s) Imported"), std::string::npos) << shown;
    EXPECT_NE(shown.find("2 Message(s) Skipped As Already Imported."), std::string::npos) << shown;
    EXPECT_EQ(count_bodies(demo::SUB_GENERAL, "the new one"), 1);
    EXPECT_EQ(count_bodies(demo::SUB_GENERAL, "also kept"), 1);
    // The blank line before the body anchors the search, so "also kept" does not match. The two
    // hits are the first "kept" and the one sent under another subject.
    EXPECT_EQ(count_bodies(demo::SUB_GENERAL, "\r\n\r\nkept\r\n"), 2);
}

TEST_F(Upload, RepliesRefusedBeforeAreTriedAgain) {
    // A reply that was not stored is not recorded: sent again it gets its chance again.
    put_rep({post_in(demo::SUB_ANNOUNCE, "level 255 only\n")});
    run();
    // The level is the only thing that changes between the two imports. The reply itself is
    // identical, so had the refusal been recorded, the second run would skip it as already
    // imported.
    door.user.sl = 255;
    put_rep({post_in(demo::SUB_ANNOUNCE, "level 255 only\n")});
    EXPECT_NE(run().find("1 New Message(s) Imported"), std::string::npos);
}

TEST_F(Upload, AnotherCallersRecordDoesNotCount) {
    put_rep({post_in(demo::SUB_GENERAL, "same words\n")});
    run();
    ASSERT_TRUE(test_support::file_exists(bbs.file("CORVFP/U00002.FPR")));
    std::string other = test_support::read_file(bbs.file("CORVFP/U00002.FPR"));
    test_support::write_file(bbs.file("CORVFP/U00002.FPR"), "");
    // A record file holding another caller's entries (a copied file) is not believed.
    test_support::write_file(bbs.file("CORVFP/U00003.FPR"), other);
    // The import still runs as caller 2, whose own record is now empty. The same reply must
    // therefore count as new, although its entry exists in the file numbered 3.
    put_rep({post_in(demo::SUB_GENERAL, "same words\n")});
    EXPECT_NE(run().find("1 New Message(s) Imported"), std::string::npos);
}

TEST_F(Upload, NoWriteRecordsNothing) {
    door.no_write = 1;
    put_rep({post_in(demo::SUB_GENERAL, "not stored\n")});
    EXPECT_NE(run().find("1 New Message(s) Imported"), std::string::npos);
    // The screen reports an import as usual, so the missing directory is what shows that no record
    // was made. The path is joined without a separator, so start_dir has to end in one.
    EXPECT_FALSE(dos::dir_exists(door.start_dir + "CORVFP"));
}

// The host's files and the caller's record of imports, to see that nothing of a packet went in.
std::string host_state(const TestBbs& bbs) {
    // Each file adds its directory, path and bytes to one string, so two states compare with a
    // plain ==. Because the path is included, even a new empty file makes a difference.
    std::string out;
    for (const char* dir : {"DATA", "MSGS", "CORVFP"})
        for (const auto& [path, bytes] : test_support::snapshot_tree(bbs.file(dir)))
            out += std::string(dir) + "/" + path + "=" + bytes + "\n";
    return out;
}

TEST_F(Upload, ABusyFileStopsThePacketAndItsResendStoresEachReplyOnce) {
    // Held by another node's change (its journal) or by the host's own mail writer, found in the
    // middle of the packet: the posts before it must not stay either.
    const std::string journal = door_host_context(door).journal_path;
    const struct {
        const char* why;
        std::string path;
    } cases[] = {{"journal", journal}, {"EMAIL.DAT", bbs.file("DATA/EMAIL.DAT")}};
    // Shortens the wait for a lock, as each case below holds one for the whole import and waiting
    // longer could not succeed.
    host_files::set_lock_wait_override(0.05);
    for (const auto& c : cases) {
        // The tag differs per case, so the replies of the second round are not taken for those of
        // the first, and the counts of each round see only their own messages.
        const std::string tag = std::string("busy ") + c.why;
        DemoReply mail;
        mail.status = '*';
        mail.to = "#3";
        // The subject is kept to 25 characters, and both tags fit whole: "busy journal" has 12 and
        // "busy EMAIL.DAT" has 14. The search for the tag in the mail titles below relies on that.
        mail.subject = tag.substr(0, 25);
        mail.body = tag + " mail\n";
        // The mail sits between two posts, so a lock on EMAIL.DAT concerns the second reply, with
        // a post ahead of it that must not stay.
        put_rep({post_in(demo::SUB_GENERAL, tag + " one\n"), mail,
                 post_in(demo::SUB_NETCHAT, tag + " two\n")});
        const std::string before = host_state(bbs);
        const uint16_t posted = door.pending_user.messages_posted;
        {
            const int fd = ::open(c.path.c_str(), O_RDWR | O_CREAT, 0644);
            ASSERT_GE(fd, 0) << c.path;
            // Zeroed fields make l_start and l_len 0, which from SEEK_SET locks the whole file
            // however far it grows. Open file description locks also require l_pid to be 0.
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            // An open file description lock conflicts with other descriptors even inside one
            // process. A classic F_SETLK lock belongs to the process, so the import, which runs in
            // this same process, would pass straight through it.
            ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
            // The lock has to last through the import. Closing the descriptor right afterwards
            // releases it, before the files are compared and the packet is sent again.
            const std::string shown = run();
            ::close(fd);
            EXPECT_NE(shown.find("busy on another node - No Reply Imported."), std::string::npos)
                << c.why << shown;
            EXPECT_NE(shown.find("Please Send The Same Reply Packet Again Later."),
                      std::string::npos)
                << c.why << shown;
            // No reply may even be shown as being imported, since the whole packet is refused.
            EXPECT_EQ(shown.find("Title  :"), std::string::npos) << c.why << shown;
        }
        EXPECT_EQ(host_state(bbs), before) << c.why;
        EXPECT_EQ(door.pending_user.messages_posted, posted) << c.why;

        put_rep({post_in(demo::SUB_GENERAL, tag + " one\n"), mail,
                 post_in(demo::SUB_NETCHAT, tag + " two\n")});
        const std::string shown = run();
        EXPECT_NE(shown.find("3 New Message(s) Imported"), std::string::npos) << c.why << shown;
        EXPECT_EQ(count_bodies(demo::SUB_GENERAL, tag + " one"), 1) << c.why;
        EXPECT_EQ(count_bodies(demo::SUB_NETCHAT, tag + " two"), 1) << c.why;
        int mailed = 0;
        for (const MailHeader& m : mails()) mailed += m.title().find(tag) != std::string::npos;
        EXPECT_EQ(mailed, 1) << c.why;
        // Two posts and one mail: all three replies count, and the refused attempt before added
        // none.
        EXPECT_EQ(door.pending_user.messages_posted, posted + 3) << c.why;
    }
    host_files::set_lock_wait_override(0);
}

TEST_F(Upload, ARecordOfImportsThatCannotBeWrittenImportsNothing) {
    // Without the record a packet sent again would be stored twice: nothing goes in.
    ASSERT_EQ(dos::make_dir(bbs.file("CORVFP")), 0);
    // A directory in the place of the record file makes opening it for writing fail even for root,
    // whom permission bits would not stop.
    ASSERT_EQ(dos::make_dir(bbs.file("CORVFP/U00002.FPR")), 0);  // no file can be opened there
    put_rep({post_in(demo::SUB_GENERAL, "needs its record\n")});
    const std::string before = host_state(bbs);
    std::string shown = run();
    EXPECT_NE(shown.find("Cannot Write The Record Of Imported Replies - No Reply Imported."),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Please Send The Same Reply Packet Again Later."), std::string::npos);
    EXPECT_EQ(host_state(bbs), before);

    // rmdir removes only an empty directory, so its success also shows that nothing was put
    // inside. With the obstacle gone, the same reply must go in as new.
    ASSERT_EQ(::rmdir(bbs.file("CORVFP/U00002.FPR").c_str()), 0);
    put_rep({post_in(demo::SUB_GENERAL, "needs its record\n")});
    shown = run();
    EXPECT_NE(shown.find("1 New Message(s) Imported"), std::string::npos) << shown;
    EXPECT_EQ(count_bodies(demo::SUB_GENERAL, "needs its record"), 1);
}

TEST_F(Upload, QwkeLinesGiveTheWholeSubjectAndAreNotStored) {
    const std::string subject = "A subject well beyond the twenty-five characters of QWK";
    // The head carries just "A subject well beyond the", 25 characters, so the full title can only
    // come from the Subject line in the body.
    DemoReply r = post_in(demo::SUB_GENERAL, "", subject.substr(0, 25));
    r.body = "From: Somebody Else Entirely, Esq.\nSubject: " + subject + "\n\nThe text.\n";
    // Here the head holds the first 25 characters of the line itself, "SUBJECT: " included. The
    // stored title must come from the line's value, and the text must start right after the CR, as
    // no blank line follows.
    DemoReply upper = post_in(
        demo::SUB_GENERAL, "SUBJECT: Upper case and a CR end of line, still QWKE\rNo blank line.\n",
        "SUBJECT: Upper case and a");
    put_rep({r, upper});
    run();
    const PostIndex p = index_of(demo::SUB_GENERAL);
    // Guards the count - 1 below and the size - 2 on the texts, which reach back to the first of
    // the two replies just stored.
    ASSERT_GE(p.count, 2);
    EXPECT_EQ(p.records[static_cast<std::size_t>(p.count - 1)].title(), subject);
    EXPECT_EQ(p.records[static_cast<std::size_t>(p.count)].title(),
              "Upper case and a CR end of line, still QWKE");
    const std::vector<std::string> texts = texts_of(demo::SUB_GENERAL);
    const std::string& first = texts[texts.size() - 2];
    EXPECT_NE(first.find("\r\n\r\nThe text.\r\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("Subject:"), std::string::npos);
    EXPECT_EQ(first.find("Somebody"), std::string::npos);  // From is never believed
    // The 12 characters are the caller's own name and number on the board, so the author does not
    // come from the From line.
    EXPECT_EQ(first.substr(0, 12), "John Doe #2 ");
    EXPECT_NE(texts.back().find("\r\n\r\nNo blank line.\r\n"), std::string::npos) << texts.back();
}

// Each case checks three results together: the subject, the addressee and where the body starts.
// Cases with no recognized line expect both values empty and the body returned whole.
TEST(QwkeLines, ReadFromTheTopOfABody) {
    struct Case {
        const char* why;
        std::string body;
        std::string subject, to;
        std::string rest;  // the body after the lines
    };
    const std::string long_subject = "Subject line of more than twenty-five characters";
    const Case cases[] = {
        {"subject, then a blank line", "Subject: " + long_subject + E3 + E3 + "Body" + E3,
         long_subject, "", "Body" + E3},
        {"no blank line", "Subject: " + long_subject + E3 + "Body", long_subject, "", "Body"},
        {"any order and case, CR ends",
         "to: A Very Long Name Of An Addressee\rsUbJeCt: Short\r\nBody", "Short",
         "A Very Long Name Of An Addressee", "Body"},
        {"MultiMail's order with From",
         "From: Me Myself\xE3To: Somebody Far Away On A Net\xE3Subject: S\xE3\xE3Text", "S",
         "Somebody Far Away On A Net", "Text"},
        {"only the first blank line is theirs", "Subject: S" + E3 + E3 + E3 + "X", "S", "",
         E3 + "X"},
        {"not at the top: body text", "Hello" + E3 + "Subject: no" + E3, "", "",
         "Hello" + E3 + "Subject: no" + E3},
        {"a line without its end is body", "Subject: never ended", "", "", "Subject: never ended"},
        {"a blank line alone is body", E3 + "Text", "", "", E3 + "Text"},
        {"cut to the host's 80", "Subject: " + std::string(100, 'x') + E3, std::string(80, 'x'), "",
         ""},
        {"blanks around the value", "Subject:    padded   " + E3 + "B", "padded", "", "B"},
    };
    for (const Case& c : cases) {
        const QwkeLines q = read_qwke_lines(c.body);
        EXPECT_EQ(q.subject, c.subject) << c.why;
        EXPECT_EQ(q.to, c.to) << c.why;
        EXPECT_EQ(c.body.substr(q.body_start), c.rest) << c.why;
    }
}

TEST_F(Upload, QwkeToAddressesMailAndOffSwitchesTheLinesOff) {
    DemoReply mail;
    mail.status = '*';
    mail.to = "Long name cut in the head";
    mail.subject = "A private letter, its title longer";
    // The To line replaces the name in the head. The literal is split before "Dear" on purpose: D,
    // e and a are hex digits and would be read as part of the \xE3 escape.
    mail.body =
        "To: #3\xE3Subject: A private letter, its title longer than 25\xE3\xE3"
        "Dear three,\n";
    put_rep({mail});
    EXPECT_NE(run().find("E-MAIL TO:#3"), std::string::npos);
    const std::vector<MailHeader> m = mails();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back().to_user(), 3);
    EXPECT_EQ(m.back().title(), "A private letter, its title longer than 25");

    // With QWKE off the lines are text like any other.
    std::string config;
    for (int i = 0; i < 19; ++i) config += "\r\n";
    test_support::write_file(bbs.file("corvidex.cfg"), config + "OFF\r\n");
    const std::string subject = "Subject: Kept in the text when QWKE is off";
    put_rep({post_in(demo::SUB_GENERAL, subject + "\nBody\n", "Plain")});
    run();
    const PostIndex p = index_of(demo::SUB_GENERAL);
    // A find result of 0 means the title starts with the head's "Plain", without demanding that
    // nothing follows it.
    EXPECT_EQ(p.records[static_cast<std::size_t>(p.count)].title().find("Plain"), 0u);
    EXPECT_NE(texts_of(demo::SUB_GENERAL).back().find(subject), std::string::npos);
}

TEST_F(Upload, APlusReplyIsMailNeverAPost) {
    DemoReply plus;
    plus.status = '+';
    plus.to = "#5";
    plus.subject = "Just for you";
    plus.body = "private words\n";
    // Differs from the first reply only in addressee and body, so the refusal has to come from
    // "ALL" not being a user.
    DemoReply plus_to_all = plus;
    plus_to_all.to = "ALL";
    plus_to_all.body = "private, but no address\n";
    const int general = index_of(demo::SUB_GENERAL).count;
    put_rep({plus, plus_to_all});
    const std::string shown = run();
    EXPECT_NE(shown.find("E-MAIL TO:#5"), std::string::npos) << shown;
    EXPECT_NE(shown.find("INVALID USER"), std::string::npos) << shown;
    // Neither reply may fall back to being a post, not even the one that could not be delivered as
    // mail.
    EXPECT_EQ(index_of(demo::SUB_GENERAL).count, general);
    const std::vector<MailHeader> m = mails();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back().to_user(), 5);
}

TEST(Todoor, CommandsOfItsLines) {
    struct Case {
        const char* line;
        ControlCommand command;  // NONE: the line is ignored
        uint16_t conference;
        const char* argument;
    };
    // A RESET count comes back negated, "15" as "-15" and a missing one as "0", and a count
    // already negative is refused. 70000 does not fit the 16-bit conference number. For NONE rows
    // the last two columns are not compared.
    const Case cases[] = {
        {"AREA 3 D", ControlCommand::DROP, 3, ""},
        {"AREA 12 a", ControlCommand::ADD, 12, ""},
        {"area 4 p", ControlCommand::ADD, 4, ""},
        {"AREA 4 g", ControlCommand::ADD, 4, ""},
        {"AREA 5 aE", ControlCommand::ADD, 5, ""},  // unknown flags beside a known one
        {"RESET 2", ControlCommand::RESET, 2, "0"},
        {"RESET 2 15", ControlCommand::RESET, 2, "-15"},
        {"AREA 3 aD", ControlCommand::NONE, 0, ""},  // both: not understood
        {"AREA 3 X", ControlCommand::NONE, 0, ""},
        {"AREA 3", ControlCommand::NONE, 0, ""},
        {"AREA x a", ControlCommand::NONE, 0, ""},
        {"AREA 70000 a", ControlCommand::NONE, 0, ""},
        {"RESET 2 -5", ControlCommand::NONE, 0, ""},
        {"ALIAS Somebody", ControlCommand::NONE, 0, ""},
        {"", ControlCommand::NONE, 0, ""},
    };
    for (const Case& c : cases) {
        // Every row is parsed as a file of its own, so an ignored line must give an empty list and
        // not an entry marked NONE.
        const std::vector<TodoorCommand> got = parse_todoor(std::string(c.line) + "\r\n");
        if (c.command == ControlCommand::NONE) {
            EXPECT_TRUE(got.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.line;
        EXPECT_EQ(got[0].command, c.command) << c.line;
        EXPECT_EQ(got[0].conference, c.conference) << c.line;
        EXPECT_EQ(got[0].argument, c.argument) << c.line;
    }
    // LF alone ends a line too, and a last line may lack its end.
    EXPECT_EQ(parse_todoor("AREA 1 D\nAREA 2 a").size(), 2u);
}

TEST_F(Upload, TodoorChangesTheQscanAndPointersOnce) {
    // Switched off first so that "AREA 2 a" has something to change; SUB_GENERAL is already on
    // from SetUp(), which "AREA 0 D" turns off.
    door.door_user.set_qscan(demo::SUB_NETCHAT, 0);
    const PostIndex near_full = index_of(demo::SUB_NEAR_FULL);
    put_rep({post_in(demo::SUB_GENERAL, "with area changes\n")},
            "AREA 0 D\r\nAREA 2 a\r\nRESET 9 2\r\nNONSENSE here\r\n");
    run();
    EXPECT_EQ(door.door_user.qscan(demo::SUB_GENERAL), 0);
    EXPECT_EQ(door.door_user.qscan(demo::SUB_NETCHAT), 1);
    HostUser u;
    ASSERT_TRUE(read_user_record(door, demo::CALLER_USER, u).ok());
    // "RESET 9 2" puts the pointer on the post two before the newest, leaving two after it. With
    // 50 posts that is records[48], and 49 and 50 are still to be read.
    const uint32_t want =
        near_full.records[static_cast<std::size_t>(near_full.count - 2)].qscan_number();
    // The pointers are read from the stored user record, not from memory: one 32-bit little-endian
    // value per sub, hence the 4 times the sub number.
    EXPECT_EQ(le::get32(u.bytes.data(), user_lst::QSCAN_PTR + 4 * demo::SUB_NEAR_FULL), want);
    EXPECT_FALSE(dos::file_exists(bbs.file("TEMP/TODOOR.EXT")));

    // The same packet again: its area changes are not carried out a second time.
    door.door_user.set_qscan(demo::SUB_GENERAL, 1);
    put_rep({post_in(demo::SUB_GENERAL, "with area changes\n")},
            "AREA 0 D\r\nAREA 2 a\r\nRESET 9 2\r\nNONSENSE here\r\n");
    run();
    EXPECT_EQ(door.door_user.qscan(demo::SUB_GENERAL), 1);
}

TEST(FingerprintRecord, ReplyFingerprintCoversItsFields) {
    DemoReply r = post_in(3, "body text\n", "Subject");
    const std::string rec = reply_record(r);
    QwkHeader h;
    // The first block of the record is the header and everything after it is the body; the
    // fingerprint takes the two separately.
    std::copy_n(rec.begin(), qwk::BLOCK_SIZE, h.bytes.begin());
    const std::string body = rec.substr(qwk::BLOCK_SIZE);
    const Fingerprint base = reply_fingerprint(h, body);
    // More fill at the end is the same reply.
    EXPECT_EQ(reply_fingerprint(h, body + std::string(128, ' ')), base);
    EXPECT_NE(reply_fingerprint(h, "body text!"), base);
    const struct {
        std::size_t off, len;
        const char* value;
    } fields[] = {{qwk::TO, qwk::TO_LEN, "SOMEONE"},
                  {qwk::SUBJECT, qwk::SUBJECT_LEN, "Other"},
                  {qwk::DATE, qwk::DATE_LEN, "01-16-24"},
                  {qwk::TIME, qwk::TIME_LEN, "12:35"},
                  {qwk::REFERENCE, qwk::REFERENCE_LEN, "17"}};
    for (const auto& f : fields) {
        // A fresh copy of the header each time, so exactly one field differs from the base. Each
        // value must therefore differ from what the demo reply holds in that field.
        QwkHeader changed = h;
        changed.set_field(f.off, f.len, f.value);
        EXPECT_NE(reply_fingerprint(changed, body), base) << f.value;
    }
    QwkHeader other_conference = h;
    // The reply was made with 3. The conference goes through its own setter and so stands outside
    // the table of text fields.
    other_conference.set_conference(4);
    EXPECT_NE(reply_fingerprint(other_conference, body), base);
}

}  // namespace
