// SPDX-License-Identifier: Apache-2.0
// The console operations and screen conventions on the local screen, and the main menu driven
// by local keys.
#include "core/console_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/door_state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "session/main_menu.h"
#include "session/running_door.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"

namespace {

using door_test::LocalConsole;

TEST(ConsoleIo, LocalOutput) {
    LocalConsole screen;
    static const struct {
        int16_t ansi;
        void (*show)();
        const char* shown;
    } cases[] = {
        {0, [] { send_text("50%s done %d"); }, "50%s done %d"},  // never a format
        {0, [] { send_line(""); }, "\n"},
        {0, [] { send_text("\f"); }, ""},  // a lone form feed is the caller's clear screen
        {0, [] { send_line("a\fb"); }, "a\fb\n"},
        {0, [] { send_ansi(ansi::RED); }, ""},
        {1, [] { send_ansi(ansi::RED); }, "\x1b[31m"},
        {0, [] { send_pause_text("Wait"); }, "Wait"},
        {1, [] { send_pause_text("Wait"); }, "\x1b[37m\x1b[44mWait\x1b[0m"},
        {0,
         [] {
             send_status_box({{"LABEL", "a value that is longer than twenty"}});
         },
         "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF \n"
         "\xB3 LABEL        \xB3 a value that is long\n"
         "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9 \n"},
        {0,
         [] {
             send_item_box({{"(1)", " One"}});
         },
         "\xDA\xC4\xC4\xC4\xBF\n\xB3(1)\xB3 One\n\xC0\xC4\xC4\xC4\xD9\n"},
    };
    for (const auto& c : cases) {
        screen.set_ansi(c.ansi);
        c.show();
        EXPECT_EQ(screen.shown(), c.shown);
    }
}

TEST(ConsoleIo, TitleBoxIsSeventySixInside) {
    LocalConsole screen;
    screen.set_ansi(false);
    send_title_box(std::vector<BoxLine>{{"Short", ansi::BLUE}, {std::string(90, 'x'), ansi::CYAN}});
    std::string rule(76, '\xC4');
    EXPECT_EQ(screen.shown(), "\xDA" + rule + "\xBF\n\xB3" + pad_text("Short", 76) + "\xB3\n\xB3" +
                                  std::string(76, 'x') + "\xB3\n\xC0" + rule + "\xD9\n");
}

TEST(ConsoleIo, LocalKeys) {
    LocalConsole screen;
    screen.type("ab\rc");
    EXPECT_EQ(get_key(), 'a');
    wait_any_key();  // drops b
    EXPECT_EQ(get_key(), '\r');
    EXPECT_EQ(check_abort_key(), 1);  // c
    EXPECT_EQ(check_abort_key(), 0);
    screen.end_keys();
    // No more keyboard: leave the menu as a time-out would.
    EXPECT_EQ(get_key(), 'Q');
}

TEST(ConsoleIo, DateText) {
    std::tm t = door_clock::local_time(door_clock::wall_now());
    char expected[32];
    std::snprintf(expected, sizeof expected, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday,
                  t.tm_year % 100);
    std::string first = date_text();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(first.size(), 8u);
    EXPECT_EQ(date_text(), date_text());  // the same buffer every call
}

// The main menu on the demo BBS with local keys.
class MainMenu : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bbs.ok());
        ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
        door.speed_text = "KB";
    }
    std::string run(const std::string& keys) {
        screen.type(keys);
        screen.end_keys();
        main_menu(door.user_number, door.packet_name, door.start_dir, door.speed_text);
        return screen.shown();
    }
    test_support::TestBbs bbs{door};
    LocalConsole screen{door};
};

TEST_F(MainMenu, StatusBoxValues) {
    screen.set_ansi(false);
    door.max_messages = 250;
    door.user.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";  // 30 characters: cut to 25
    std::string shown = run("q");
    EXPECT_NE(shown.find("\xB3 USER NAME    \xB3 ABCDEFGHIJKLMNOPQRSTUVWXY\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\xB3 MAX MESSAGES \xB3 250\n"), std::string::npos);
    EXPECT_NE(shown.find("\xB3 CURRENT BAUD \xB3 KB                       \n"), std::string::npos);
    EXPECT_NE(shown.find("Corvidex/QWK " + std::string(EDITION_WORD) + " - Version 4.1"),
              std::string::npos);
    EXPECT_EQ(shown.find('\x1b' + std::string("[3")), std::string::npos);  // no colour without ANSI
    EXPECT_NE(shown.find("(Select 1-6 or Q to Quit)>q\n\nReturning to MY GREAT BBS ....\n"),
              std::string::npos);
}

TEST_F(MainMenu, NoLimitAndShortArchiverExtensions) {
    screen.set_ansi(false);
    door.max_messages = 0;
    // Entry 2: a two-letter extension is no archiver.
    le::put_text(door.host_config.bytes.data(),
                 config_dat::ARCHIVERS + 2 * config_dat::ARCHIVER_SIZE, 4, "ZP");
    door.door_user.set_compression(2);
    std::string shown = run("Q");
    EXPECT_NE(shown.find("\xB3 MAX MESSAGES \xB3 UNLIMITED\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\xB3 COMPRESSION  \xB3 NONE"), std::string::npos);
}

TEST_F(MainMenu, HelpPagesUnknownKeysAndQuit) {
    screen.set_ansi(true);
    // 6, a key for each help page, then 7 and a lower-case letter (unknown), then q.
    std::string shown = run("6  7xq");
    EXPECT_NE(shown.find("From the Main Menu you can choose to:"), std::string::npos);
    EXPECT_NE(shown.find("(Q) Exit To The BBS."), std::string::npos);
    EXPECT_NE(shown.find("\x1b[37m\x1b[44mPress Any Key to Continue....\x1b[0m"),
              std::string::npos);
    std::size_t unknown = shown.find("\x1b[31mUnknown Command....\n");
    ASSERT_NE(unknown, std::string::npos);
    EXPECT_NE(shown.find("\x1b[31mUnknown Command....\n", unknown + 1),
              std::string::npos);  // x too
    EXPECT_NE(shown.find("\x1b[35m(Select 1-6 or Q to Quit)>\x1b[37mq\n"), std::string::npos);
    EXPECT_NE(shown.find("\x1b[36mReturning to MY GREAT BBS ....\n\x1b[0m"), std::string::npos);
    EXPECT_EQ(door.logoff_after, 0);
}

}  // namespace
