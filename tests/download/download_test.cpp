// SPDX-License-Identifier: Apache-2.0
// Whole local downloads on the demo BBS with the real archivers behind the DOS adapters: the
// packet, the commit, and every way a download ends without one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "core/door_host.h"
#include "core/door_state.h"
#include "core/exit.h"
#include "download/build_packet.h"
#include "download/pack_and_send.h"
#include "download/save_user.h"
#include "download/scan.h"
#include "host/email.h"
#include "host/host_user.h"
#include "platform/dos_fs.h"
#include "tests/core/local_console.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TestBbs;

// Drops only the colour sequences, those ending in "m", so a search can match text that changes
// colour midway. Any other escape sequence stays in the string.
std::string strip_ansi(const std::string& s) {
    return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), "");
}

// Returns what the command wrote to standard output, final newline included. The exit status is
// dropped, and a pipe that can't be opened gives an empty string, so callers have to judge by the
// text alone.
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

// Lists the packet with unzip, one name per line, so it works for ZIP packets only. A packet that
// is missing or unreadable gives an empty set, because the error text is thrown away. Being a set,
// the result shows neither member order nor duplicates.
std::set<std::string> packet_names(const std::string& packet) {
    std::set<std::string> names;
    std::string listing = shell("unzip -Z1 '" + packet + "' 2>/dev/null");
    std::size_t at = 0, nl;
    while ((nl = listing.find('\n', at)) != std::string::npos) {
        names.insert(listing.substr(at, nl - at));
        at = nl + 1;
    }
    return names;
}

// The host's files, the work directory left out.
test_support::TreeSnapshot host_files(const TestBbs& bbs) {
    auto tree = test_support::snapshot_tree(bbs.root());
    // The loop header has no increment because erase already returns the next entry; stepping
    // again after it would skip one. The test is on the prefix, so everything whose path begins
    // with TEMP goes.
    for (auto it = tree.begin(); it != tree.end();)
        it = it->first.rfind("TEMP", 0) == 0 ? tree.erase(it) : std::next(it);
    return tree;
}

// The demo caller at the local keyboard with a new caller's door settings.
struct LocalDownload {
    // Must stay the first member: door refers into bbs and screen is built on door, and members
    // are initialised in the order they are declared.
    TestBbs bbs;
    DoorState& door = bbs.state();
    door_test::LocalConsole screen{door};
    std::string packet;
    LocalDownload() {
        // The compat directory goes in front of the existing PATH, so an adapter there is found
        // before a system program of the same name.
        std::string path =
            std::string(CORVIDEX_BUILD_DIR) + "/compat:" + (getenv("PATH") ? getenv("PATH") : "");
        setenv("PATH", path.c_str(), 1);
        bbs.load_user(demo::CALLER_USER);
        door.ansi = 1;
        door.speed_text = "KB";
        door.packet_name = demo::PACKET_NAME;
        door.port_speed = demo::PORT_SPEED;
        DoorUser& u = door.door_user;
        for (int s = 0; s < MAX_SUBS; ++s) u.set_qscan(s, 1);
        u.set_scan_new_files(1);
        u.set_delete_email(1);
        // Protocol 1 is the one the door announces as XMODEM, and compression 0 makes a ZIP, the
        // format packet_names can read.
        u.set_protocol(1);
        u.set_compression(0);
        packet = bbs.file(std::string("TEMP/") + demo::PACKET_NAME);
        // Throws away what the setup printed, so that a test's first look at the screen holds only
        // its own output.
        screen.shown();
    }
    void build() {
        build_packet(door, door.user_number, door.packet_name, door.start_dir, door.speed_text);
    }
    // Reads the caller's record back from disk rather than from the door's memory. It first moves
    // the process to the door's start directory and leaves it there, so checks on the current
    // directory have to come before this call. A failed read marks the test as failed but still
    // returns a record.
    HostUser saved_user() const {
        HostUser u;
        dos::set_current_dir(door.start_dir);
        EXPECT_TRUE(read_user_record(door, demo::CALLER_USER, u).ok());
        return u;
    }
};

TEST(Download, LocalDownloadLeavesThePacketAndCommits) {
    LocalDownload d;
    DoorState& door = d.door;
    // A copy, not a reference: the download moves the pointers in door.user, and the old values
    // are needed for comparison.
    const UserFields before = door.user;
    const std::size_t smw_before = read_file(d.bbs.file("DATA/SMW.DAT")).size();
    d.build();
    const std::string shown = strip_ansi(d.screen.shown());
    EXPECT_NE(shown.find("You have 40 new Messages to Download!"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Packing MY_GREAT.QWK Using .ZIP Compression...Please Wait"),
              std::string::npos);
    EXPECT_NE(shown.find("XMODEM Transfer"), std::string::npos);
    EXPECT_NE(shown.find("Current User Name = JOHN DOE"), std::string::npos);
    EXPECT_NE(shown.find("Writing Updated Q-Scan and E-Mail Pointers..."), std::string::npos);

    // The sets must be equal, so an unexpected member fails the test just as a missing one does.
    EXPECT_EQ(packet_names(d.packet),
              (std::set<std::string>{
                  "messages.dat", "PERSONAL.NDX", "000.NDX", "001.NDX", "002.NDX", "003.NDX",
                  "005.NDX", "006.NDX", "008.NDX", "009.NDX", "control.dat", "door.id", "hello",
                  "goodbye", "blt-0.x", "blt-1.x", "bbsnews", "NEWFILES.DAT", "toreader.ext"}));
    // Only the packet's parts are gone from the work directory.
    for (const auto& e : fs::directory_iterator(d.bbs.file("TEMP"))) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == demo::PACKET_NAME || name == "bbsnews") << name;
    }

    // The pointers and the lowered mail count reached USER.LST; the working copy follows.
    UserFields on_disk;
    {
        // load_user_fields decodes whatever record sits in door.host_user, so the one from disk is
        // swapped in first. From here on the door itself holds the saved state, and the record it
        // had in memory is dropped at the end of the block.
        HostUser saved = d.saved_user();
        std::swap(door.host_user, saved);
        load_user_fields(door);
        on_disk = door.user;
    }
    EXPECT_NE(on_disk.qscan_ptr, before.qscan_ptr);
    EXPECT_EQ(on_disk.mail_waiting, 0);
    std::vector<MailHeader> mail;
    read_mail_headers(door, mail);
    EXPECT_TRUE(personal_mail(mail, demo::CALLER_USER).empty());
    // Three records of 85 bytes are written but one fills an existing gap, so the file grows by
    // 255 - 85 = 170 bytes.
    EXPECT_EQ(read_file(d.bbs.file("DATA/SMW.DAT")).size(),
              smw_before + 3 * 85 - 85);  // one free slot reused
}

// The door names every file by its whole path: standing in another directory changes nothing of
// the packet, writes nothing there, and the door is still there afterwards.
TEST(Download, APacketFromAnotherCurrentDirectoryIsTheSame) {
    LocalDownload d;
    DoorState& door = d.door;
    const UserFields before = door.user;
    test_support::TempDir elsewhere;
    ASSERT_EQ(dos::set_current_dir(elsewhere.path()), 0);
    d.build();
    EXPECT_EQ(packet_names(d.packet),
              (std::set<std::string>{
                  "messages.dat", "PERSONAL.NDX", "000.NDX", "001.NDX", "002.NDX", "003.NDX",
                  "005.NDX", "006.NDX", "008.NDX", "009.NDX", "control.dat", "door.id", "hello",
                  "goodbye", "blt-0.x", "blt-1.x", "bbsnews", "NEWFILES.DAT", "toreader.ext"}));
    // Both directory checks come before saved_user, which changes the current directory.
    EXPECT_EQ(fs::current_path(), fs::path(elsewhere.path()));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_NE(door.user.qscan_ptr, before.qscan_ptr);
    EXPECT_EQ(d.saved_user().bytes, door.host_user.bytes);  // and reached USER.LST
}

// A second download in the same run starts from the saved pointers: nothing is left.
TEST(Download, SecondDownloadFindsNoNewMessages) {
    LocalDownload d;
    d.build();
    // Taken after the first download, whose commit does change the host's files; only changes made
    // by the second one may show up.
    const auto host = host_files(d.bbs);
    d.screen.shown();
    d.build();
    const std::string shown = strip_ansi(d.screen.shown());
    EXPECT_NE(shown.find("NO NEW MESSAGES.\nQscan Pointers NOT updated."), std::string::npos)
        << shown;
    EXPECT_EQ(test_support::diff_trees(host, host_files(d.bbs)), "");
}

TEST(Download, NoNewMessagesWithLogoffEndsTheDoor) {
    // In this style the child process runs the test again from its start up to the EXPECT_EXIT, so
    // the first download takes place there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LocalDownload d;
    DoorState& door = d.door;
    d.build();
    // Set only after the first download has used up the new messages, so that the build below is
    // the one that finds nothing and leaves the process.
    door.logoff_after = 1;
    EXPECT_EXIT(d.build(), ::testing::ExitedWithCode(0), "");
}

TEST(Download, LimitNamesItselfAndTheSysop) {
    LocalDownload d;
    DoorState& door = d.door;
    door.max_messages = 10;
    d.build();
    const std::string shown = strip_ansi(d.screen.shown());
    // The 14 are the limit of 10 plus the 4 mails that MailOnlyPacket receives on their own: mail
    // comes on top of the limit.
    EXPECT_NE(shown.find("You have 14 new Messages to Download!"), std::string::npos) << shown;
    EXPECT_NE(shown.find("MAXIMUM Message D/L Limit Of 10 Has Been Set By CORA VANCE."),
              std::string::npos);
}

// Mail alone makes a packet; it is listed in PERSONAL.NDX and in conference 0's index.
TEST(Download, MailOnlyPacket) {
    LocalDownload d;
    DoorState& door = d.door;
    // With every sub switched off no post can be scanned, which leaves mail as the only content.
    for (int s = 0; s < MAX_SUBS; ++s) door.door_user.set_qscan(s, 0);
    door.door_user.set_scan_new_files(0);
    const UserFields before = door.user;
    d.build();
    EXPECT_NE(strip_ansi(d.screen.shown()).find("You have 4 new Messages to Download!"),
              std::string::npos);
    const std::set<std::string> names = packet_names(d.packet);
    EXPECT_EQ(names.count("NEWFILES.DAT"), 0u);
    // An index entry takes 5 bytes, so 4 mails make 20. The newline in the expected text comes
    // from wc.
    EXPECT_EQ(shell("unzip -p '" + d.packet + "' PERSONAL.NDX | wc -c"), "20\n");
    EXPECT_EQ(shell("unzip -p '" + d.packet + "' 000.NDX | wc -c"), "20\n");
    EXPECT_EQ(door.user.qscan_ptr, before.qscan_ptr);
}

// Ways a download ends without a delivered packet: nothing in the host's files changes, and
// the moved pointers are taken back so that no later save of the run writes them.
struct Undelivered {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything and reach the
    // door only through their argument.
    void (*setup)(LocalDownload&);
    const char* shown;
};

const Undelivered UNDELIVERED[] = {
    {"archiver_not_configured", [](LocalDownload& d) { d.door.door_user.set_compression(2); },
     "WARNING: Corvidex Error!\nCorvidex Cannot Create Mail Packet. This is Due\n"
     "To a Lack of Disk Space or Compression Program\nCouldn't be Found. Please Inform Your "
     "Sysop.\n"},
    {"archiver_fails",
     [](LocalDownload& d) {
         // An archiver that runs and fails.
         le::put_text(d.door.host_config.bytes.data(),
                      config_dat::ARCHIVERS + 2 * config_dat::ARCHIVER_SIZE + config_dat::ARC_ADD,
                      config_dat::ARC_COMMAND_LEN, "false %1 %2");
         // Selects the slot whose command was just written, the same index 2 as in the offset
         // above. Its program starts normally but exits with a failure status, unlike the case
         // before, where nothing is configured.
         d.door.door_user.set_compression(2);
     },
     "Couldn't be Found. Please Inform Your Sysop."},
    {"protocol_missing", [](LocalDownload& d) { d.door.door_user.set_protocol(5); },
     "No Transfer Protocol - Transfer Aborted"},
    {"work_directory_missing",
     [](LocalDownload& d) { d.door.host_config.set_temp_dir("NOWHERE\\"); },
     "WARNING: Corvidex Cannot Create MESSAGES.DAT In The Work Directory."},
    {"interrupted", [](LocalDownload& d) { d.screen.type("x"); },
     "User Interrupt... All Message Base(s) NOT Scanned."},
};

class NotDelivered : public ::testing::TestWithParam<Undelivered> {};

TEST_P(NotDelivered, ChangesNothingAndTakesThePointersBack) {
    LocalDownload d;
    DoorState& door = d.door;
    // Both copies are taken before setup runs, so the comparisons cover the setup as well as the
    // download.
    const UserFields before = door.user;
    const auto host = host_files(d.bbs);
    GetParam().setup(d);
    d.build();
    const std::string shown = strip_ansi(d.screen.shown());
    EXPECT_NE(shown.find(GetParam().shown), std::string::npos) << shown;
    EXPECT_EQ(test_support::diff_trees(host, host_files(d.bbs)), "");
    EXPECT_EQ(door.pending_user, before);
    // A later save in the same run must write back the old values. If the failed download had left
    // its moved pointers in pending_user, USER.LST would differ here and the caller would lose
    // unread messages.
    save_user_and_pointers(door, door.user_number);  // as after a reply upload
    EXPECT_EQ(read_file(d.bbs.file("DATA/USER.LST")), host.at("DATA/USER.LST"));
    EXPECT_EQ(door.user.qscan_ptr, before.qscan_ptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotDelivered, ::testing::ValuesIn(UNDELIVERED),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Download, NoWriteLeavesTheHostFilesAlone) {
    LocalDownload d;
    DoorState& door = d.door;
    door.no_write = 1;
    const auto host = host_files(d.bbs);
    d.build();
    // The packet is still made with no_write set; host_files leaves TEMP out, so it doesn't count
    // as a change.
    EXPECT_TRUE(fs::exists(d.packet));
    EXPECT_EQ(test_support::diff_trees(host, host_files(d.bbs)), "");
}

// The last packet stays in a local run's work directory; the next one must not inherit from it.
TEST(Download, AnOldPacketIsReplacedNotAddedTo) {
    LocalDownload d;
    DoorState& door = d.door;
    d.build();
    // Plants a member in the finished packet and deletes the loose file, so 031.NDX can only reach
    // the next packet by way of the old one.
    ASSERT_EQ(std::system(("cd '" + d.bbs.file("TEMP") + "' && echo stale > 031.NDX && zip -q " +
                           demo::PACKET_NAME + " 031.NDX && rm 031.NDX")
                              .c_str()),
              0);
    ASSERT_EQ(packet_names(d.packet).count("031.NDX"), 1u);
    door.door_user.set_delete_email(0);
    // The first download moved the pointers past every message, and a second would stop at "NO NEW
    // MESSAGES" without packing. Both the working and the pending copy are wound back to 0 so that
    // there is something to pack.
    for (int s = 0; s < MAX_SUBS; ++s) set_qscan_pointer(door.user, s, 0);
    door.pending_user = door.user;
    d.build();
    EXPECT_EQ(packet_names(d.packet).count("031.NDX"), 0u);
    EXPECT_EQ(packet_names(d.packet).count("messages.dat"), 1u);
}

// Every file the door leaves in the work directory reaches the packet, byte for byte, with each
// archiver the demo BBS configures.
TEST(Download, EveryWorkFileReachesThePacketWithEachArchiver) {
    // The arj command has to enter the target directory before it names the packet, so its format
    // picks the arguments by position: %2$s is the directory and %1$s the packet.
    static const struct {
        int compression;
        const char* extract;  // %s: packet, then the target directory
    } archivers[] = {
        {0, "unzip -q -o '%s' -d '%s'"},
        {1, "cd '%2$s' && arj e -y '%1$s' >/dev/null"},
    };
    for (const auto& a : archivers) {
        LocalDownload d;
        DoorState& door = d.door;
        door.door_user.set_compression(static_cast<int16_t>(a.compression));
        PacketBuild build;
        // Runs scanning and packing directly instead of through build(), which would clear the
        // packed files away; here they must remain in TEMP for the comparison. The message file is
        // closed before the archiver reads it.
        ASSERT_EQ(scan_packet(door, build, door.user_number), 0);
        ASSERT_EQ(build.messages.close(), 0);
        ASSERT_EQ(make_packet(door, door.packet_name, door.start_dir, build.mails_packed > 0), 0)
            << a.compression;

        test_support::TempDir out;
        char command[1024];
        std::snprintf(command, sizeof command, a.extract, d.packet.c_str(), out.path().c_str());
        ASSERT_EQ(std::system(command), 0) << command;
        // The packet lies in TEMP too but can't contain itself, so it has to go before the two
        // trees are compared.
        fs::remove(d.packet);
        EXPECT_EQ(test_support::compare_trees(d.bbs.file("TEMP"), out.path()), "") << a.compression;
        // Guards against a hollow success: two empty trees would also compare as equal.
        EXPECT_GE(test_support::snapshot_tree(out.path()).size(), 17u);
    }
}

}  // namespace
