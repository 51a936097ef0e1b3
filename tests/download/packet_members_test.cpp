// SPDX-License-Identifier: Apache-2.0
// A packet is read back after packing: the member listing against the real zip and arj, a packet
// the archiver left short is never sent, and an earlier upload's files stay out of it.
#include "download/packet_members.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/door_host.h"
#include "core/door_state.h"
#include "download/build_packet.h"
#include "platform/dos_fs.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::TestBbs;
using test_support::write_file;

int shell(const std::string& command) {
    return std::system(command.c_str());
}

// Archives made by the real tools: every file member listed, directories and paths left out.
TEST(PacketMembers, ListsWhatTheRealArchiversWrote) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("HELLO"), "hi\r\n"));
    ASSERT_TRUE(write_file(dir.file("messages.dat"), std::string(5000, 'x')));
    fs::create_directory(dir.file("sub"));
    ASSERT_TRUE(write_file(dir.file("sub/inner.txt"), "in"));
    const std::string cd = "cd '" + dir.path() + "' && ";
    ASSERT_EQ(shell(cd + "zip -q -r p.zip HELLO messages.dat sub"), 0);
    ASSERT_EQ(shell(cd + "arj a -r p.arj HELLO messages.dat sub/inner.txt >/dev/null"), 0);
    const std::vector<std::string> want = {"HELLO", "inner.txt", "messages.dat"};
    for (const char* name : {"p.zip", "p.arj"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> got;
        ASSERT_EQ(list_archive_members(dir.file(name), got), ArchiveListing::LISTED);
        // arj keeps names in upper case on some hosts: compared as the door compares them.
        EXPECT_TRUE(missing_members(want, got).empty());
        EXPECT_EQ(got.size(), want.size());
    }
    // Cut short, or not an archive at all.
    const std::string zip = read_file(dir.file("p.zip"));
    const std::string arj = read_file(dir.file("p.arj"));
    ASSERT_TRUE(write_file(dir.file("cut.zip"), zip.substr(0, zip.size() - 30)));
    ASSERT_TRUE(write_file(dir.file("cut.arj"), arj.substr(0, arj.size() / 2)));
    ASSERT_TRUE(write_file(dir.file("text.lzh"), "not an archive this door can read"));
    const std::pair<const char*, ArchiveListing> others[] = {
        {"cut.zip", ArchiveListing::DAMAGED},
        {"cut.arj", ArchiveListing::DAMAGED},
        {"text.lzh", ArchiveListing::UNKNOWN},
        {"absent.zip", ArchiveListing::DAMAGED},
    };
    for (const auto& [name, want_listing] : others) {
        std::vector<std::string> got;
        EXPECT_EQ(list_archive_members(dir.file(name), got), want_listing) << name;
    }
}

// The demo caller downloading at the local keyboard, with PATH as a test gives it.
struct LocalPacket {
    TestBbs bbs;
    DoorState& door = bbs.state();
    door_test::LocalConsole screen{door};
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit LocalPacket(const std::string& path, int16_t compression) {
        setenv("PATH", path.c_str(), 1);
        bbs.load_user(demo::CALLER_USER);
        door.speed_text = "KB";
        door.packet_name = demo::PACKET_NAME;
        for (int s = 0; s < MAX_SUBS; ++s) door.door_user.set_qscan(s, 1);
        door.door_user.set_protocol(1);
        door.door_user.set_compression(compression);
        screen.shown();
    }
    ~LocalPacket() { setenv("PATH", old_path.c_str(), 1); }
    void build() {
        build_packet(door, door.user_number, door.packet_name, door.start_dir, door.speed_text);
    }
};

const std::string ADAPTERS = std::string(CORVIDEX_BUILD_DIR) + "/compat";

// Debian's arj, run for "*.*" without the adapter, packs only names with a dot: the door finds
// HELLO and GOODBYE missing and sends nothing, so nothing is committed.
TEST(PacketMembers, APacketTheArchiverLeftShortIsNeverSent) {
    LocalPacket d("/usr/bin:/bin:" + ADAPTERS, 1);
    const std::string user_lst = read_file(d.bbs.file("DATA/USER.LST"));
    d.build();
    const std::string shown = d.screen.shown();
    EXPECT_NE(shown.find("The packet lacks "), std::string::npos) << shown;
    EXPECT_NE(shown.find("goodbye"), std::string::npos) << shown;
    EXPECT_NE(shown.find("WARNING: Corvidex Error!"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Writing Updated Q-Scan"), std::string::npos) << shown;
    EXPECT_EQ(read_file(d.bbs.file("DATA/USER.LST")), user_lst);
}

// What a local upload left (the reply packet, its messages, the reader's area changes), or a reply
// packet the sysop put there for the next upload, is not packed for the caller, and stays.
TEST(PacketMembers, AnEarlierUploadsFilesStayOutOfThePacket) {
    LocalPacket d(ADAPTERS + ":/usr/bin:/bin", 0);
    for (const char* name : {"MY_GREAT.REP", "MY_GREAT.MSG", "TODOOR.EXT"})
        ASSERT_TRUE(write_file(d.bbs.file(std::string("TEMP/") + name), "left by an upload"));
    d.build();
    const std::string packet = d.bbs.file(std::string("TEMP/") + demo::PACKET_NAME);
    std::vector<std::string> members;
    ASSERT_EQ(list_archive_members(packet, members), ArchiveListing::LISTED) << d.screen.shown();
    const std::vector<std::string> leftovers = {"MY_GREAT.REP", "MY_GREAT.MSG", "TODOOR.EXT"};
    EXPECT_EQ(missing_members(leftovers, members), leftovers) << d.screen.shown();
    EXPECT_TRUE(missing_members({"hello", "goodbye", "messages.dat"}, members).empty());
    for (const std::string& name : leftovers)
        EXPECT_EQ(read_file(d.bbs.file("TEMP/" + name)), "left by an upload") << name;
    EXPECT_FALSE(fs::exists(d.bbs.file("TEMP/.corvidex-aside")));
}

}  // namespace
