// SPDX-License-Identifier: Apache-2.0
// The packet's extra files on the demo BBS: banners by the caller's ANSI setting, bulletins and
// news from corvidex.cfg, and the new-files list of the demo's file areas.
#include "download/packet_extras.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/door_state.h"
#include "platform/dos_fs.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_extras.h"

namespace {

using test_support::read_file;
using test_support::TestBbs;

TEST(Banners, TheAnsiScreensOnlyForCallersWithAnsi) {
    // The ANSI screens need both a flag of 1 and the .ans files; when either is lacking, the .msg
    // files are expected.
    static const struct {
        int16_t ansi;
        bool ans_present;
        const char* hello_from;
        const char* goodbye_from;
    } cases[] = {
        {1, true, "GFILES/welcome.ans", "GFILES/logoff.ans"},
        {0, true, "GFILES/welcome.msg", "GFILES/logoff.msg"},
        {1, false, "GFILES/welcome.msg", "GFILES/logoff.msg"},
        // A damaged flag below 0 gets no colours anywhere, so no ANSI screens either.
        {-1, true, "GFILES/welcome.msg", "GFILES/logoff.msg"},
    };
    for (const auto& c : cases) {
        TestBbs bbs;
        DoorState& door = bbs.state();
        ASSERT_TRUE(bbs.ok());
        door.ansi = c.ansi;
        // The expected text is the host's own file, read before anything is removed or written.
        const std::string hello = read_file(bbs.file(c.hello_from)),
                          goodbye = read_file(bbs.file(c.goodbye_from));
        if (!c.ans_present) {
            dos::remove_file("GFILES\\welcome.ans");
            dos::remove_file("GFILES\\logoff.ans");
        }
        EXPECT_EQ(write_banners(door), 0);
        EXPECT_EQ(read_file(bbs.file("TEMP/hello")), hello) << c.hello_from;
        EXPECT_EQ(read_file(bbs.file("TEMP/goodbye")), goodbye) << c.goodbye_from;
    }
}

TEST(Banners, MissingScreensGiveEmptyFiles) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    door.ansi = 1;
    for (const char* f : {"welcome.ans", "welcome.msg", "logoff.ans", "logoff.msg"})
        dos::remove_file(std::string("GFILES\\") + f);
    // Missing screens are no error: the call still reports 0 and writes both files.
    EXPECT_EQ(write_banners(door), 0);
    // Existence is checked separately, so the comparison with empty text below concerns a file
    // that was really written.
    ASSERT_TRUE(test_support::file_exists(bbs.file("TEMP/hello")));
    ASSERT_TRUE(test_support::file_exists(bbs.file("TEMP/goodbye")));
    EXPECT_EQ(read_file(bbs.file("TEMP/hello")), "");
}

TEST(Bulletins, FirstWordOfEachLineAndOnlyFilesThatExist) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    // A copy bigger than one 16 KB piece proves the loop.
    std::string big;
    // Stops just past 40000 bytes, which takes two full 16384-byte pieces and a shorter third, so
    // the partial last piece is tested as well.
    for (int i = 0; big.size() < 40000; ++i) big += "rule " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(test_support::write_file(bbs.file("GFILES/RULES.TXT"), big));
    DoorConfig config;
    // The slot number becomes the number in the packet's file name: slot 0 gives blt-0.x and slot
    // 2 gives blt-2.x. Slot 1 stays unset to show that later bulletins aren't moved up to fill a
    // gap.
    config.bulletins[0] = "GFILES\\BULLET1.TXT";
    config.bulletins[2] = "GFILES\\RULES.TXT";
    config.bulletins[3] = "GFILES\\MISSING.TXT";
    config.news_file = "GFILES\\BBSNEWS.TXT";
    EXPECT_EQ(copy_bulletins(door, config), 0);
    EXPECT_EQ(read_file(bbs.file("TEMP/blt-0.x")), read_file(bbs.file("GFILES/BULLET1.TXT")));
    EXPECT_EQ(read_file(bbs.file("TEMP/blt-2.x")), big);
    EXPECT_EQ(read_file(bbs.file("TEMP/bbsnews")), read_file(bbs.file("GFILES/BBSNEWS.TXT")));
    // Slots 1 and 9 were never set, while slot 3 names a file that doesn't exist. Neither kind
    // leaves a file behind, and the missing one doesn't make copy_bulletins fail.
    for (const char* absent : {"TEMP/blt-1.x", "TEMP/blt-3.x", "TEMP/blt-9.x"})
        EXPECT_FALSE(test_support::file_exists(bbs.file(absent))) << absent;
}

// The demo's areas, as the demo caller (transfer level 50, letter A, age 30) sees them.
TEST(NewFiles, ListsTodaysFilesOfTheAreasTheCallerMayUse) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door_test::LocalConsole screen{door};
    // One time serves both the demo files and the listing, so a run that crosses midnight can't
    // change which files count as new.
    const std::time_t now = std::time(nullptr);
    ASSERT_EQ(write_demo_extras(bbs.root() + "/", bbs.default_options(), now), 0);
    // Empties the screen, so the next look holds only the progress dots of write_newfiles, one for
    // each area.
    screen.shown();
    EXPECT_EQ(write_newfiles(door, now), 0);
    EXPECT_EQ(screen.shown(), std::string(demo::AREA_COUNT, '.'));
    // Sizes are rounded up to whole kilobytes: 1 byte and 1024 bytes both show as 1K, and 1025
    // bytes as 2K. A listed file that is gone from disk shows N/A but still counts as new. The
    // totals add up the areas shown: 6 + 2 = 8 files and 4 + 1 = 5 new ones.
    EXPECT_EQ(read_file(bbs.file("TEMP/NEWFILES.DAT")),
              "Corvidex: New Files Since Your Last Logon...\r\n"
              "\r\n"
              "Utilities: Contains 6 Files\r\n"
              "=================================================\r\n"
              "ONEBYTE.TXT    1K A file of one byte\r\n"
              "KILO.ZIP    1K Exactly one kilobyte\r\n"
              "KILOPLUS.ZIP    2K One byte over a kilobyte\r\n"
              "GONE.ZIP   N/A Listed, but the file was removed\r\n"
              "New Files: 4\r\n"
              "\r\n"
              "Games: Contains 2 Files\r\n"
              "=================================================\r\n"
              "DOOM    .ZIP   40K Shareware episode\r\n"
              "New Files: 1\r\n"
              "\r\n"
              "\r\n"
              "Total Number of Downloadable Files : 8\r\n"
              "\r\n"
              "Total Number of New Files : 5\r\n");
}

TEST(NewFiles, WithoutDirsDatOnlyTheHeadingAndZeroTotals) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door_test::LocalConsole screen{door};
    dos::remove_file("DATA\\DIRS.DAT");
    // A missing area list is not an error: the result is 0 and the file is still written, so the
    // packet has its NEWFILES.DAT.
    EXPECT_EQ(write_newfiles(door), 0);
    EXPECT_EQ(read_file(bbs.file("TEMP/NEWFILES.DAT")),
              "Corvidex: New Files Since Your Last Logon...\r\n\r\n"
              "\r\nTotal Number of Downloadable Files : 0\r\n"
              "\r\nTotal Number of New Files : 0\r\n");
}

// A list whose header counts more files than it holds lists only those it holds.
TEST(NewFiles, AListCutShortIsReadAsFarAsItGoes) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door_test::LocalConsole screen{door};
    const std::string list = read_file(bbs.file("DATA/GAMES.dir"));
    // Records are 144 bytes long. The cut at 2 * 144 + 50 = 338 bytes keeps the header record, one
    // whole file record and 50 bytes of the next, which must not be counted.
    ASSERT_TRUE(test_support::write_file(bbs.file("DATA/GAMES.dir"), list.substr(0, 2 * 144 + 50)));
    EXPECT_EQ(write_newfiles(door), 0);
    const std::string out = read_file(bbs.file("TEMP/NEWFILES.DAT"));
    EXPECT_NE(out.find("Games: Contains 1 Files\r\n"), std::string::npos) << out;
    // The 6 files of Utilities plus the 1 still readable in Games, where the full list gives 8.
    EXPECT_NE(out.find("Total Number of Downloadable Files : 7\r\n"), std::string::npos) << out;
}

}  // namespace
