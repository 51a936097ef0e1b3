// SPDX-License-Identifier: Apache-2.0
// What a packet build packs must be whole: a post or mail whose text's chain is damaged is left
// out and logged, and the sub's pointer stops before it; a caller with more mails than a 16-bit
// count holds gets them all, counted right.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "download/build_packet.h"
#include "download/scan.h"
#include "host/email.h"
#include "host/host_files.h"
#include "host/le_bytes.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/core/local_console.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TestBbs;

// Gives back what the command wrote to its standard output. Its exit status is dropped and a
// failed popen gives an empty string, so a caller notices a failure only by comparing the output
// with what it expects.
std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Removes just the colour sequences, those that end in "m"; other escape sequences stay in the
// text and would still break a match.
std::string strip_ansi(const std::string& s) {
    return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), "");
}

// Author line, date line and one body line that carries k, so that a search of the packet can tell
// which posts went in.
std::string post_text(int k) {
    return "Case Author #1\r\nSat Jan 04 12:34:56 1992\r\nThe text of post " + std::to_string(k) +
           "\r\n";
}

// SUBS.DAT of one sub, CASE0, with `posts` posts of serials 101.. whose one-block texts take
// blocks 1.. of its store in order; every post is new for the caller.
void write_one_sub(DoorState& door, int posts) {
    SubBoard sub;
    sub.set_name("Case Sub");
    sub.set_file_name("CASE0");
    sub.set_read_sl(10);
    sub.set_post_sl(10);
    sub.set_max_posts(255);
    sub.set_storage_type(text_store::STORAGE_BLOCKS);
    PostIndex index;
    // Record 0 is not a post: its owner field carries the number of posts, and the posts
    // themselves start at record 1.
    index.records[0].set_owner_user(static_cast<uint16_t>(posts));
    for (int k = 1; k <= posts; ++k) {
        MessageRef ref{text_store::STORAGE_BLOCKS, 0};
        ASSERT_TRUE(write_text(door, sub.file_name(), post_text(k), ref, true).ok());
        // write_text has put the first block into ref. The damage cases rely on post k sitting in
        // block k, so any other placing has to stop the setup here.
        ASSERT_EQ(ref.location, static_cast<uint32_t>(k));
        PostHeader& h = index.records[static_cast<std::size_t>(k)];
        h.set_title("Post " + std::to_string(k));
        h.set_qscan_number(static_cast<uint32_t>(100 + k));
        ref.to_bytes(h.message());
    }
    ASSERT_TRUE(write_post_index(door, sub, index, posts, true).ok());
    dos::File f;
    ASSERT_TRUE(f.open(subs_dat_path(door_read_context(door)), dos::OpenMode::create));
    ASSERT_EQ(f.write(sub.bytes.data(), sub.bytes.size()), static_cast<long>(sub.bytes.size()));
    // The pointer sits one below the first serial: with six posts the serials are 101 to 106, and
    // all of them lie above 100.
    set_qscan_pointer(door.user, 0, 100);
    door.door_user.set_qscan(0, 1);
    door.user.mail_waiting = 0;
    // The copy comes last because the scan moves the pointers in pending_user, which must start
    // from the values just set: pointer 100 and no mail waiting.
    door.pending_user = door.user;
}

// Overwrites one entry of the block table at the start of the sub's text store. Entries are 16-bit
// little-endian, one per block, so the entry of block 3 is at offset 6. A 0 marks the block free;
// 1900 sends the chain on to block 1900.
void set_table_entry(const TestBbs& bbs, int block, int16_t value) {
    std::string v(2, '\0');
    le::put16(reinterpret_cast<uint8_t*>(v.data()), 0, static_cast<uint16_t>(value));
    ASSERT_TRUE(
        test_support::patch_file(bbs.file("MSGS/CASE0.DAT"), static_cast<uint64_t>(2 * block), v));
}

struct DamageCase {
    const char* name;
    int post;           // the post whose chain is damaged
    int16_t entry;      // what its block's table entry becomes
    const char* cause;  // in the log line
    uint32_t pending;   // the sub's pending pointer after the scan
};

// The pending pointer ends one below the damaged post's serial. Post 3 has serial 103, which gives
// 102; post 1 has serial 101, which leaves the pointer at its starting 100.
const DamageCase DAMAGE_CASES[] = {
    {"into a free block", 3, 0, "block 3 of its chain is free", 102},
    {"past the store's end", 3, 1900, "its chain runs to block 1900, past the store", 102},
    {"the first new post", 1, 0, "block 1 of its chain is free", 100},
};

class DamagedText : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedText, IsLeftOutLoggedAndHoldsThePointer) {
    const DamageCase& c = GetParam();
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    const std::string log = bbs.file("scan.log");
    // The variable belongs to the whole process, so it is set just for this scan and removed after
    // it; the log lands in this test's own directory.
    setenv("CORVIDEX_LOG", log.c_str(), 1);
    door_test::LocalConsole screen{door};
    write_one_sub(door, 6);
    set_table_entry(bbs, c.post, c.entry);
    // The result is dropped on purpose: what the setup drew is not part of the text checked after
    // the scan.
    screen.shown();

    PacketBuild build;
    ASSERT_EQ(scan_packet(door, build, door.user_number), 0);
    // The message file is closed before it is read back below, so that nothing written is still
    // held in a buffer.
    ASSERT_EQ(build.messages.close(), 0);
    unsetenv("CORVIDEX_LOG");

    EXPECT_EQ(build.sub_total, 5);
    EXPECT_EQ(build.damaged, 1);
    // Posts after the damaged one are packed as well, yet the pointer does not pass the gap. With
    // post 3 damaged, posts 4 to 6 are in this packet and still count as new at pointer 102.
    EXPECT_EQ(qscan_pointer(door.pending_user, 0), c.pending);
    // An index entry takes 5 bytes, so the five packed posts make 25; an entry for the damaged
    // post would make it 30.
    EXPECT_EQ(read_file(bbs.file("TEMP/000.NDX")).size(), 5u * 5);
    const std::string messages = read_file(bbs.file("TEMP/messages.dat"));
    // Byte E3 ends a line inside the packet. Searching for it right after the number ties the
    // match to the whole body line.
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(
            messages.find("The text of post " + std::to_string(k) + "\xE3") != std::string::npos,
            k != c.post)
            << k;
    const std::string shown = strip_ansi(screen.shown());
    EXPECT_NE(shown.find("1 ) LOCAL CASE SUB                                 :   6    0    5 "
                         "Message(s)\n    1 Message(s) With A Damaged Text Left Out"),
              std::string::npos)
        << shown;
    const std::string logged = read_file(log);
    // The log names a post by its serial, not its place in the sub: post 3 appears as 103.
    EXPECT_NE(logged.find("sub CASE SUB (CASE0), post " + std::to_string(100 + c.post) +
                          " left out: " + c.cause),
              std::string::npos)
        << logged;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedText, ::testing::ValuesIn(DAMAGE_CASES), [](const auto& p) {
    // gtest accepts only letters, digits and underscores in a test name, so "past the store's end"
    // becomes "past_the_store_s_end". Two case names must not become equal this way.
    std::string n = p.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// A mail whose text is damaged is left out as a post is; the commit, which deletes only the mails
// packed, then keeps it.
TEST(DamagedMail, IsLeftOutLoggedAndKept) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    const std::string log = bbs.file("scan.log");
    setenv("CORVIDEX_LOG", log.c_str(), 1);
    door_test::LocalConsole screen{door};
    write_one_sub(door, 1);
    // This has to follow write_one_sub, which sets the waiting mail to 0; pending_user is then
    // copied again so that both records agree.
    door.user.mail_waiting = 4;
    door.pending_user = door.user;
    std::vector<MailHeader> mine;
    ASSERT_EQ(read_personal_mail(door, demo::CALLER_USER, mine), 4);
    // Kept as a copy of the header from before the damage, to be compared with the packed mails
    // and to build the expected log line.
    const MailHeader damaged = mine[1];
    // Two zero bytes are a table entry of 0, which turns the first block of this mail's chain into
    // a free one. The header in DATA/EMAIL.DAT is left untouched.
    std::string free_entry(2, '\0');
    ASSERT_TRUE(test_support::patch_file(bbs.file("MSGS/EMAIL.DAT"),
                                         2 * uint64_t{damaged.message().location}, free_entry));
    screen.shown();

    PacketBuild build;
    ASSERT_EQ(scan_packet(door, build, door.user_number), 0);
    ASSERT_EQ(build.messages.close(), 0);
    unsetenv("CORVIDEX_LOG");

    EXPECT_EQ(build.mail_count, 3);
    EXPECT_EQ(build.damaged, 1);
    ASSERT_EQ(door.packed_mail.size(), 3u);
    // The commit deletes what packed_mail lists, so the damaged mail's absence from the list is
    // what keeps it in the mail file.
    for (const MailHeader& m : door.packed_mail) EXPECT_NE(m.bytes, damaged.bytes);
    EXPECT_EQ(read_file(bbs.file("TEMP/PERSONAL.NDX")).size(), 3u * 5);
    EXPECT_NE(
        strip_ansi(screen.shown())
            .find(":" + std::string(13, ' ') + "3 Message(s)\n    1 Message(s) With A Damaged"),
        std::string::npos);
    EXPECT_NE(
        read_file(log).find("packet scan: e-mail \"" + damaged.title() + "\" from #" +
                            std::to_string(damaged.from_user()) + "@" +
                            std::to_string(damaged.from_sys()) + " left out: block " +
                            std::to_string(damaged.message().location) + " of its chain is free"),
        std::string::npos)
        << read_file(log);
}

// 100,054 mails for the caller, sharing three texts, as the host lets recipients share one.
TEST(ManyMails, AllArePackedAndCountedRight) {
    // Well above 65535: a count cut to 16 bits would come out as 100054 - 65536 = 34518.
    constexpr int MAILS = 100054;
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    std::string path =
        std::string(CORVIDEX_BUILD_DIR) + "/compat:" + (getenv("PATH") ? getenv("PATH") : "");
    // The build's compat directory goes in front of the old PATH, so a program found there is
    // taken before one of the same name elsewhere.
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door_test::LocalConsole screen{door};
    door.speed_text = "KB";
    door.packet_name = demo::PACKET_NAME;
    DoorUser& u = door.door_user;
    // With no sub selected, the totals checked below come from mail alone.
    for (int s = 0; s < MAX_SUBS; ++s) u.set_qscan(s, 0);
    u.set_protocol(1);
    u.set_compression(0);
    u.set_delete_email(0);  // the commit of so many is not what is tested here

    MessageRef texts[3];
    for (int t = 0; t < 3; ++t) {
        texts[t].storage_type = text_store::STORAGE_BLOCKS;
        ASSERT_TRUE(write_text(door, EMAIL_STORE,
                               "SYSOP #1\r\nSat Jan 04 12:34:56 1992\r\nShared text " +
                                   std::to_string(t) + "\r\n",
                               texts[t], false)
                        .ok());
    }
    std::string headers;
    headers.reserve(std::size_t{MAILS} * email_dat::RECORD_SIZE);
    for (int i = 0; i < MAILS; ++i) {
        MailHeader h;
        h.set_title("Mail " + std::to_string(i));
        h.set_to_user(demo::CALLER_USER);
        // Headers 0, 3, 6 and so on point to the first text, so the store needs just three texts
        // however many mails there are.
        h.set_message(texts[i % 3]);
        headers.append(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size());
    }
    ASSERT_TRUE(test_support::write_file(bbs.file("DATA/EMAIL.DAT"), headers));
    // Far below the real number, so the expected 100054 can come only from counting the records,
    // not from this field.
    door.user.mail_waiting = 255;
    door.pending_user = door.user;
    screen.shown();

    build_packet(door, door.user_number, door.packet_name, door.start_dir, door.speed_text);
    const std::string shown = strip_ansi(screen.shown());
    EXPECT_NE(shown.find("PERSONAL E-MAIL" + std::string(26, ' ') + ":" + std::string(11, ' ') +
                         "100054 Message(s)"),
              std::string::npos)
        << shown.substr(0, 2000);
    EXPECT_NE(shown.find("You have 100054 new Messages to Download!"), std::string::npos);
    EXPECT_EQ(door.packed_mail.size(), std::size_t{MAILS});

    // The packet holds them all: one PERSONAL.NDX entry each, and MESSAGES.DAT its first block
    // and two blocks a mail (header and a short text).
    const std::string packet = bbs.file(std::string("TEMP/") + demo::PACKET_NAME);
    // unzip streams the member to wc, which counts 100054 * 5 = 500270 bytes.
    EXPECT_EQ(shell("unzip -p '" + packet + "' PERSONAL.NDX | wc -c"),
              std::to_string(std::size_t{MAILS} * 5) + "\n");
    // Each mail adds two blocks of 128 bytes, so the total is 128 + 25613824 = 25613952.
    EXPECT_EQ(shell("unzip -p '" + packet + "' messages.dat | wc -c"),
              std::to_string(128 + std::size_t{MAILS} * 256) + "\n");
}

// The scan holds the host's files only while it reads them: never while it draws a row or looks
// for the caller's key, and when another node or program keeps them, the caller is told and
// nothing of what was not read is packed or moves.
TEST(ScanLock, LetGoBeforeTheCallerAndToldWhenNotHad) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door_test::LocalConsole screen{door};
    write_one_sub(door, 3);
    const std::string journal = door_host_context(door).journal_path;
    // Tries to lock the whole journal without waiting. The lock belongs to this open file
    // description, so it conflicts with one taken through another open even in the same process,
    // which an ordinary fcntl lock would not. The descriptor is handed back because the lock lasts
    // until it is closed.
    const auto try_exclusive = [&] {
        const int fd = ::open(dos::resolve(journal).c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        const bool had = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0;
        return std::pair<int, bool>(fd, had);
    };

    PacketBuild build;
    // Starts false so that a callback that is never run fails the test too. Each call overwrites
    // it, so the last one decides.
    bool free_after_row = false;
    ASSERT_EQ(scan_packet(door, build, door.user_number,
                          [&](int) {
                              const auto [fd, had] = try_exclusive();
                              free_after_row = had;
                              // Closing gives the lock up at once; kept, it would shut out the
                              // scan's own next read.
                              if (fd >= 0) ::close(fd);
                          }),
              0);
    ASSERT_EQ(build.messages.close(), 0);
    EXPECT_TRUE(free_after_row);
    EXPECT_EQ(build.sub_total, 3);

    // Another node in the middle of a change.
    const auto [held_fd, held] = try_exclusive();
    ASSERT_TRUE(held);
    // Shortens the wait for a lock, so the refused scan gives up quickly.
    host_files::set_lock_wait_override(0.01);
    door.user.mail_waiting = 1;
    // Besides the waiting mail, this copy takes back the pointer moved by the first scan, so the
    // check for 100 below speaks of the refused scan alone.
    door.pending_user = door.user;
    screen.shown();
    PacketBuild refused;
    // A busy file is not a failure of the scan: it still returns 0, and the caller learns of it
    // from the screen.
    ASSERT_EQ(scan_packet(door, refused, door.user_number), 0);
    ASSERT_EQ(refused.messages.close(), 0);
    host_files::set_lock_wait_override(0);
    ::close(held_fd);
    const std::string shown = strip_ansi(screen.shown());
    EXPECT_NE(shown.find("PERSONAL E-MAIL" + std::string(26, ' ') + ":" + std::string(13, ' ') +
                         "0 Message(s)\n CORVIDEX.JNL busy on another node - Not Scanned.\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("1 ) LOCAL CASE SUB" + std::string(33, ' ') +
                         ": CORVIDEX.JNL busy on another node - Not Scanned.\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(refused.sub_total + refused.mail_count, 0);
    EXPECT_TRUE(door.packed_mail.empty());
    EXPECT_EQ(qscan_pointer(door.pending_user, 0), 100u);

    // A host program adding mail holds EMAIL.DAT alone: only the e-mail waits for it.
    const int mail_fd = ::open(bbs.file("DATA/EMAIL.DAT").c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(mail_fd, F_OFD_SETLK, &fl), 0);
    host_files::set_lock_wait_override(0.01);
    PacketBuild posts_only;
    ASSERT_EQ(scan_packet(door, posts_only, door.user_number), 0);
    ASSERT_EQ(posts_only.messages.close(), 0);
    host_files::set_lock_wait_override(0);
    ::close(mail_fd);
    EXPECT_NE(strip_ansi(screen.shown()).find(" EMAIL.DAT busy on another node - Not Scanned.\n"),
              std::string::npos);
    EXPECT_EQ(posts_only.mail_count, 0);
    // The refused scan left the pointer at 100, so the same three posts are still new here.
    EXPECT_EQ(posts_only.sub_total, 3);
}

}  // namespace
