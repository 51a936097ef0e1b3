// SPDX-License-Identifier: Apache-2.0
// The caller's configuration menu: toggles, the sub-screens, and the one save when it is left
// (by a key or a time-out), and no save when the caller is lost.
#include "settings/user_config_menu.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/door_state.h"
#include "settings/door_user.h"
#include "tests/core/door_process.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TestBbs;

std::string record_bytes(const DoorUser& du) {
    return std::string(reinterpret_cast<const char*>(du.bytes.data()), du.bytes.size());
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

class ConfigMenu : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bbs.ok());
        ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
        {
            door_test::LocalConsole welcome{door};
            welcome.end_keys();
            find_door_user(door);
        }
        stored = read_file(bbs.file("corvidex.usr"));
        door.ansi = 0;
        screen = std::make_unique<door_test::LocalConsole>(door);
    }
    std::string run(const std::string& keys) {
        screen->type(keys);
        screen->end_keys();
        user_config_menu(door);
        return screen->shown();
    }
    TestBbs bbs;
    DoorState& door = bbs.state();
    std::string stored;
    std::unique_ptr<door_test::LocalConsole> screen;
};

TEST_F(ConfigMenu, TogglesShowOnEveryRedrawAndSaveOnLeaving) {
    std::string shown = run("22q");
    std::size_t a = shown.find("\xB3 FILES STATUS \xB3 SCANNED             \n");
    std::size_t b = shown.find("\xB3 FILES STATUS \xB3 NOT SCANNED         \n", a);
    std::size_t c = shown.find("\xB3 FILES STATUS \xB3 SCANNED             \n", b);
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos)
        << shown;
    EXPECT_EQ(count(shown, "Corvidex/QWK User Configuration Screen"), 3);
    EXPECT_EQ(read_file(bbs.file("corvidex.usr")), stored);  // saved, with nothing changed
}

TEST_F(ConfigMenu, EveryItemThenQuitSavesTheWholeRecordOnce) {
    // Item 3 toggles deletion; 4 picks protocol 3; 5 picks the second archiver; 1 untags sub 3;
    // 7 and a lower-case letter are unknown; the upper-case Q leaves.
    std::string shown =
        run("3"
            "43q"
            "52q"
            "13q"
            "7x"
            "Q");
    const DoorUser& du = door.door_user;
    EXPECT_EQ(du.delete_email(), 0);
    EXPECT_EQ(du.scan_new_files(), 1);
    EXPECT_EQ(du.protocol(), 3);
    EXPECT_EQ(du.compression(), 1);
    EXPECT_EQ(du.qscan(2), 0);
    EXPECT_EQ(read_file(bbs.file("corvidex.usr")), record_bytes(du));
    EXPECT_EQ(count(shown, "Unknown Command....\n"), 2);
    EXPECT_NE(shown.find("\xB3 EMAIL STATUS \xB3 NOT DELETED         \n"
                         "\xB3 TRAN PROTOCOL\xB3 ZMODEM (LRZSZ)      \n"
                         "\xB3 COMPRESSION  \xB3 ARJ                 \n"),
              std::string::npos);
    // The item box follows the status box directly.
    EXPECT_NE(shown.find("\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9 "
                         "\n\xDA\xC4\xC4\xC4\xBF\n"
                         "\xB3(1)\xB3 Configure Local Q-Scan Pointers \n"),
              std::string::npos);
    EXPECT_NE(shown.find("(Select 1-5 or Q to Quit)>Q\n"), std::string::npos);
}

TEST_F(ConfigMenu, MissingProtocolAndShortArchiverShowNone) {
    door.door_user.set_protocol(6);  // NEXTERN.DAT has two records
    le::put_text(door.host_config.bytes.data(), config_dat::ARCHIVERS + config_dat::ARCHIVER_SIZE,
                 config_dat::ARC_EXTENSION_LEN, "Z");
    door.door_user.set_compression(1);
    std::string shown = run("q");
    EXPECT_NE(shown.find("\xB3 TRAN PROTOCOL\xB3 NONE                \n"
                         "\xB3 COMPRESSION  \xB3 NONE                \n"),
              std::string::npos)
        << shown;
}

// The whole door on a stdio line: the main menu's item 5.
class ConfigMenuOnTheLine : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(bbs.ok()); }
    // A first visit: welcome pages (left to time out), then the menu's item 5 and item 2.
    void toggle_new_files(door_test::DoorSession& session) {
        ASSERT_TRUE(session.read_until("(Select 1-6 or Q to Quit)>\x1b[37m")) << session.output;
        session.send("5");
        ASSERT_TRUE(session.read_until("(Select 1-5 or Q to Quit)>\x1b[37m")) << session.output;
        session.send("2");
        ASSERT_TRUE(session.read_until("NOT SCANNED")) << session.output;
        ASSERT_TRUE(session.read_until("(Select 1-5 or Q to Quit)>\x1b[37m")) << session.output;
    }
    int16_t stored_scan_new_files() const {
        DoorUser du;
        std::string file = read_file(bbs.file("corvidex.usr"));
        EXPECT_EQ(file.size(), du.bytes.size());
        std::copy_n(file.begin(), std::min(file.size(), du.bytes.size()), du.bytes.begin());
        return du.scan_new_files();
    }
    TestBbs bbs;
    DoorState& door = bbs.state();
    const door_test::EnvList line = {{"CORVIDEX_COM1", "stdio"}, {"CORVIDEX_CONSOLE", "none"}};
};

TEST_F(ConfigMenuOnTheLine, IdleCallerLeavesAsWithQAndTheRecordIsSaved) {
    door_test::DoorSession session(bbs.root(), {}, line);
    toggle_new_files(session);
    // No key for more than 120 seconds of door time, here and then at the main menu.
    ASSERT_TRUE(session.read_until("Returning to MY GREAT BBS ....")) << session.output;
    EXPECT_EQ(session.wait(), 0);
    EXPECT_EQ(stored_scan_new_files(), 0);
}

TEST_F(ConfigMenuOnTheLine, LostCarrierLosesTheChangesOfThisVisit) {
    door_test::DoorSession session(bbs.root(), {}, line);
    toggle_new_files(session);
    session.close_input();
    EXPECT_EQ(session.wait(), 0);
    EXPECT_EQ(stored_scan_new_files(), 1);
}

}  // namespace
