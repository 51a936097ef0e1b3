// SPDX-License-Identifier: Apache-2.0
// The ways out: change_dir's trimming, cleaning the work directory, writing the caller's
// record back, and ending the door.
#include "core/exit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/door_host.h"
#include "core/door_state.h"
#include "download/save_user.h"
#include "host/host_user.h"
#include "platform/clock.h"
#include "platform/dos_fs.h"
#include "tests/support/change_dir.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::TestBbs;

TEST(ChangeDir, TrailingBackslashRule) {
    static const struct {
        const char* path;
        const char* trimmed;
    } cases[] = {
        {"C:\\", "C:\\"},  // a drive root keeps it
        {"\\", "\\"},      // so does the root of the current drive
        {"C:\\BBS\\TEMP\\", "C:\\BBS\\TEMP"},
        {"C:\\BBS\\TEMP", "C:\\BBS\\TEMP"},
        {"TEMP\\", "TEMP"},
        {"/tmp/", "/tmp"},
        {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_dir_path(c.path), c.trimmed) << c.path;
}

TEST(ChangeDir, DrivesAndFailures) {
    test_support::TempDir root;
    fs::create_directories(root.file("BBS/TEMP"));
    setenv("CORVIDEX_DRIVE_C", root.path().c_str(), 1);
    ASSERT_EQ(change_dir("C:\\BBS\\TEMP\\"), 0);
    EXPECT_EQ(dos::current_dir(), "C:\\BBS\\TEMP");
    ASSERT_EQ(change_dir("C:\\"), 0);
    EXPECT_EQ(fs::current_path(), fs::path(root.path()));
    // The letter's case does not matter.
    ASSERT_EQ(change_dir("c:\\bbs\\"), 0);
    EXPECT_EQ(dos::current_dir(), "C:\\BBS");
    EXPECT_EQ(change_dir("C:\\MISSING\\"), -1);
    EXPECT_EQ(change_dir(""), -1);      // no directory at all, never "stay where you are"
    EXPECT_EQ(change_dir("Q:\\"), -1);  // an unmapped drive
}

// The work directory with one file of each kind the door leaves behind, plus what must stay.
struct WorkDir {
    TestBbs bbs;
    DoorState& door = bbs.state();
    std::string temp;
    WorkDir() : temp(bbs.file("TEMP")) {
        for (const char* name :
             {"MESSAGES.DAT", "control.dat", "personal.ndx", "000.NDX", "blt-0.x", "BLT", "hello",
              "HELLO.ANS", "goodbye.x", "out1.net", "door.id", "BBSNEWS", "MY_GREAT.QWK",
              "MY_GREAT.REP", "MY_GREAT.MSG", ".hidden.dat"})
            test_support::write_file(temp + "/" + name, "x");
        fs::create_directory(temp + "/sub.dat");
        test_support::write_file(temp + "/sub.dat/inner.dat", "x");
        test_support::write_file(bbs.file("outside.txt"), "keep");
        fs::create_symlink(bbs.file("outside.txt"), temp + "/link.dat");
    }
    std::set<std::string> left() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(temp))
            names.insert(e.path().filename().string());
        return names;
    }
};

TEST(CleanWorkDir, LocalRunKeepsThePacketsAndRemoteRunEmptiesIt) {
    static const struct {
        int16_t local;
        std::set<std::string> left;
    } cases[] = {
        {1, {"MY_GREAT.QWK", "MY_GREAT.REP", "MY_GREAT.MSG", ".hidden.dat", "sub.dat"}},
        {0, {".hidden.dat", "sub.dat"}},
    };
    for (const auto& c : cases) {
        WorkDir w;
        DoorState& door = w.door;
        ASSERT_TRUE(w.bbs.ok());
        door.local_mode = c.local;
        EXPECT_EQ(clean_work_dir(door), 0);
        EXPECT_EQ(w.left(), c.left) << "local " << c.local;
        // Back in the start directory; a link was removed, never followed.
        EXPECT_EQ(dos::current_dir(), door.start_dir);
        EXPECT_EQ(test_support::read_file(w.bbs.file("outside.txt")), "keep");
        EXPECT_TRUE(test_support::file_exists(w.temp + "/sub.dat/inner.dat"));
    }
}

// What a reply packet or an adapter left in the work directory goes, hidden or not, in either
// mode; hidden entries that were there before the unpack (the sysop's) stay.
TEST(CleanWorkDir, HiddenLeftoversOfAnUnpackGo) {
    for (const int16_t local : {int16_t{1}, int16_t{0}}) {
        WorkDir w;
        DoorState& door = w.door;
        ASSERT_TRUE(w.bbs.ok());
        door.local_mode = local;
        ASSERT_EQ(change_to_work_dir(door), 0);
        note_hidden_work_entries(door);  // .hidden.dat is the sysop's
        test_support::write_file(w.temp + "/.junk", std::string(1000, '\0'));
        fs::create_directory(w.temp + "/.evil");
        test_support::write_file(w.temp + "/.evil/inner", "x");
        fs::create_symlink(w.bbs.file("outside.txt"), w.temp + "/.evil/out");
        fs::create_symlink(w.bbs.file("outside.txt"), w.temp + "/.link");
        for (const char* dir : {".pkunzip-Ab12Cd", ".arj-xY34zW"}) {
            fs::create_directory(w.temp + "/" + dir);
            test_support::write_file(w.temp + "/" + dir + "/MEMBER.MSG", "x");
        }
        fs::create_directory(w.temp + "/.pkunzip-keep-me");  // not an adapter's name
        EXPECT_EQ(clean_work_dir(door), 0);
        std::set<std::string> hidden;
        for (const std::string& n : w.left())
            if (n[0] == '.') hidden.insert(n);
        EXPECT_EQ(hidden, (std::set<std::string>{".hidden.dat"})) << "local " << local;
        EXPECT_EQ(test_support::read_file(w.bbs.file("outside.txt")), "keep");
    }
}

// A door ended while it packed left the sysop's reply packet set aside: the next clean-up puts it
// back (and a local run keeps it), even after an unpack that noted the hidden entries.
TEST(CleanWorkDir, FilesSetAsideComeBack) {
    WorkDir w;
    DoorState& door = w.door;
    ASSERT_TRUE(w.bbs.ok());
    door.local_mode = 1;
    ASSERT_EQ(change_to_work_dir(door), 0);
    test_support::write_file(w.temp + "/MY_GREAT.REP", "the sysop's");
    ASSERT_TRUE(set_aside_work_file(door, "my_great.rep"));
    EXPECT_FALSE(test_support::file_exists(w.temp + "/MY_GREAT.REP"));
    note_hidden_work_entries(door);
    EXPECT_EQ(clean_work_dir(door), 0);
    EXPECT_EQ(test_support::read_file(w.temp + "/MY_GREAT.REP"), "the sysop's");
    EXPECT_FALSE(fs::exists(w.temp + "/.corvidex-aside"));
}

// Without a note (a session that never unpacked), only the adapters' directories go.
TEST(CleanWorkDir, AdapterDirectoriesGoEvenWithoutAnUnpack) {
    WorkDir w;
    DoorState& door = w.door;
    ASSERT_TRUE(w.bbs.ok());
    door.local_mode = 0;
    fs::create_directory(w.temp + "/.arj-xY34zW");
    test_support::write_file(w.temp + "/.arj-xY34zW/BIG", "x");
    EXPECT_EQ(clean_work_dir(door), 0);
    EXPECT_EQ(w.left(), (std::set<std::string>{".hidden.dat", "sub.dat"}));
}

TEST(CleanWorkDir, MissingWorkDirDeletesNothingAnywhere) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    test_support::write_file(bbs.file("TEMP/MESSAGES.DAT"), "x");
    door.host_config.set_temp_dir("NOWHERE\\");
    for (const int16_t local : {int16_t{1}, int16_t{0}}) {
        door.local_mode = local;
        auto before = test_support::snapshot_tree(bbs.root());
        EXPECT_EQ(clean_work_dir(door), 0);
        EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(bbs.root())), "");
    }
    door.host_config.set_temp_dir("");
    auto before = test_support::snapshot_tree(bbs.root());
    clean_work_dir(door);
    EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(bbs.root())), "");
    // The door stays where it stood.
    EXPECT_EQ(dos::current_dir(), door.start_dir);
}

// The caller's record with new pointers and counts in the pending copy.
void change_pending(DoorState& door) {
    door.pending_user.qscan_ptr[3] = 4321;
    door.pending_user.messages_posted = static_cast<uint16_t>(door.user.messages_posted + 2);
}

TEST(SaveUser, WritesOnlyTheCallersRecordWithThePendingFields) {
    door_clock::set_time_scale(0.001);
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door.local_mode = 1;
    std::string before = test_support::read_file(bbs.file("DATA/USER.LST"));
    change_pending(door);
    save_user_and_pointers(door, door.user_number);

    std::string after = test_support::read_file(bbs.file("DATA/USER.LST"));
    ASSERT_EQ(after.size(), before.size());
    std::size_t start = demo::CALLER_USER * USER_RECORD_SIZE;
    EXPECT_EQ(after.substr(0, start), before.substr(0, start));
    EXPECT_EQ(after.substr(start + USER_RECORD_SIZE), before.substr(start + USER_RECORD_SIZE));
    // The door stays where it stood.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), bbs.root()));
    dos::set_current_dir(door.start_dir);
    HostUser rec;
    ASSERT_TRUE(read_user_record(door, demo::CALLER_USER, rec).ok());
    EXPECT_EQ(le::get32(rec.bytes.data(), user_lst::QSCAN_PTR + 3 * 4), 4321u);
    // A second download starts from the new pointers.
    EXPECT_EQ(door.user, door.pending_user);
}

TEST(SaveUser, NoWriteChangesOnlyTheCopiesInMemory) {
    door_clock::set_time_scale(0.001);
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door.local_mode = 1;
    door.no_write = 1;
    auto before = test_support::snapshot_tree(bbs.root());
    change_pending(door);
    save_user_and_pointers(door, door.user_number);
    EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(bbs.root())), "");
    EXPECT_EQ(door.user.qscan_ptr[3], 4321u);
}

TEST(SaveUser, MissingUserListIsSilent) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door.local_mode = 1;
    fs::remove(bbs.file("DATA/USER.LST"));
    change_pending(door);
    save_user_and_pointers(door, door.user_number);
    EXPECT_FALSE(test_support::file_exists(bbs.file("DATA/USER.LST")));
}

TEST(EndDoor, LogoffAfterSaveCleansAndExitsWithZero) {
    // The forked child works on this test's BBS; no port thread runs here.
    GTEST_FLAG_SET(death_test_style, "fast");
    door_clock::set_time_scale(0.001);
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door.local_mode = 0;  // remote, with the port never opened: closing it is harmless
    door.logoff_after = 1;
    test_support::write_file(bbs.file("TEMP/MY_GREAT.QWK"), "packet");
    change_pending(door);
    EXPECT_EXIT(save_user_and_pointers(door, door.user_number), testing::ExitedWithCode(0), "");
    // The child wrote the record and emptied the work directory before it exited.
    EXPECT_FALSE(test_support::file_exists(bbs.file("TEMP/MY_GREAT.QWK")));
    dos::set_current_dir(door.start_dir);
    HostUser rec;
    ASSERT_TRUE(read_user_record(door, demo::CALLER_USER, rec).ok());
    EXPECT_EQ(le::get32(rec.bytes.data(), user_lst::QSCAN_PTR + 3 * 4), 4321u);
}

}  // namespace
