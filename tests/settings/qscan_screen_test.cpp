// SPDX-License-Identifier: Apache-2.0
// The q-scan screen: reading a sub number or a command, the list with its marks, the pages of
// the 64-sub edition, toggling and the help page.
#include "settings/qscan_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/message_base.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"

namespace {

using door_test::LocalConsole;
using test_support::TestBbs;

constexpr int16_t NOT_A_NUMBER = -1;
constexpr bool WIDE = MAX_SUBS > 32;  // the edition with a second page and the N command

struct ChoiceCase {
    int max;
    const char* keys;  // every key is consumed by the one call
    int16_t want;      // 1, 0 or the command letter
    int number;        // with 1
    const char* echo;  // what the caller sees (no ANSI)
};

const ChoiceCase CHOICE_CASES[] = {
    // The worked examples with 45 subs.
    {45, "7", 1, 7, "7"},
    {45, "38", 1, 38, "38"},
    {45, "4\r", 1, 4, "4"},
    {45, "05", 1, 5, "05"},
    {45, "49", 0, NOT_A_NUMBER, "49"},
    {45, "1Q", 'q', NOT_A_NUMBER, "1Q"},
    {45, "4l", 'l', NOT_A_NUMBER, "4l"},
    {45, "H", 'h', NOT_A_NUMBER, "H"},
    {45, "N", WIDE ? 'n' : 0, NOT_A_NUMBER, "N"},
    {45, "x", 0, NOT_A_NUMBER, "x"},
    {45, "\r", 0, NOT_A_NUMBER, "\r"},
    {45, "00", 0, NOT_A_NUMBER, "00"},
    // Fewer than ten subs: one digit decides.
    {5, "1", 1, 1, "1"},
    {5, "5", 1, 5, "5"},
    {5, "6", 0, NOT_A_NUMBER, "6"},
    {5, "0\r", 0, NOT_A_NUMBER, "0"},
    {5, "03", 1, 3, "03"},
    {9, "9", 1, 9, "9"},
    // Ten to 64 subs.
    {10, "10", 1, 10, "10"},
    {10, "2", 1, 2, "2"},
    {10, "11", 0, NOT_A_NUMBER, "11"},
    {12, "1\r", 1, 1, "1"},
    {12, "13", 0, NOT_A_NUMBER, "13"},
    {32, "4", 1, 4, "4"},
    {32, "32", 1, 32, "32"},
    {32, "33", 0, NOT_A_NUMBER, "33"},
    {32, "n", 0, NOT_A_NUMBER, "n"},  // no second page with 32 subs
    {33, "n", WIDE ? 'n' : 0, NOT_A_NUMBER, "n"},
    {64, "64", 1, 64, "64"},
    {64, "65", 0, NOT_A_NUMBER, "65"},
    {64, "7", 1, 7, "7"},
    {64, "6\r", 1, 6, "6"},
    {64, "2x", 0, NOT_A_NUMBER, "2x"},
};

TEST(ReadQscanChoice, KeySequences) {
    for (const ChoiceCase& c : CHOICE_CASES) {
        SCOPED_TRACE(std::to_string(c.max) + " subs, keys \"" + c.keys + "\"");
        LocalConsole screen;
        screen.type(c.keys);
        screen.type("!");  // a key after the sequence: it must be left unread
        int number = NOT_A_NUMBER;
        EXPECT_EQ(read_qscan_choice(c.max, number), c.want);
        if (c.want == 1) {
            EXPECT_EQ(number, c.number);
        }
        EXPECT_EQ(screen.shown(), c.echo);
        EXPECT_EQ(get_key(), '!');
    }
}

TEST(ReadQscanChoice, EchoIsWhiteWithAnsi) {
    LocalConsole screen;
    screen.set_ansi(true);
    screen.type("3q");
    int number = 0;
    EXPECT_EQ(read_qscan_choice(45, number), 'q');
    EXPECT_EQ(screen.shown(), "\x1b[37m3\x1b[37mq");
}

class QscanScreen : public testing::Test {
  protected:
    explicit QscanScreen(DemoOptions options = TestBbs::default_options()) : bbs(options) {}
    void SetUp() override {
        ASSERT_TRUE(bbs.ok());
        ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
        door.ansi = 0;
        screen.set_ansi(false);
        for (int i = 0; i < MAX_SUBS; ++i) door.door_user.set_qscan(i, 1);
    }
    // Runs the screen with the keys (the end of the keys reads as Q).
    std::string run(const std::string& keys) {
        screen.type(keys);
        screen.end_keys();
        qscan_screen(door);
        return screen.shown();
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
            ++n;
        return n;
    }
    TestBbs bbs;
    DoorState& door = bbs.state();
    LocalConsole screen{door};
};

TEST_F(QscanScreen, ListShowsMarksKindsAndUnavailableSubs) {
    door.door_user.set_qscan(1, 0);
    door.door_user.set_qscan(4, 1);  // not available: no mark whatever the flag
    list_subs(door, 0, 12);
    const std::string want =
        "\n*1 )LOCAL General Discuss 2 )LOCAL Sysop Announcem*3 )<NET> WWIVnet Chat   "
        "\n*4 )LOCAL ANSI Art Galler 5 )      NOT AVAILABLE  *6 )LOCAL Adults Only    "
        "\n*7 )LOCAL Letter C Club   8 )      NOT AVAILABLE  *9 )<NET> Validated Net P"
        "\n*10)LOCAL Nearly Full    *11)LOCAL No Index Yet   *12)LOCAL Lost Texts     ";
    EXPECT_EQ(screen.shown(), want);

    // Colours: mark and number red, kind cyan, name blue.
    door.ansi = 1;
    screen.set_ansi(true);
    list_subs(door, 2, 3);
    EXPECT_EQ(screen.shown(), "\x1b[31m*\x1b[31m3 )\x1b[36m<NET> \x1b[34mWWIVnet Chat   ");
}

TEST_F(QscanScreen, NetworkKindNeedsANodeNumber) {
    le::put16(door.host_config.bytes.data(), config_dat::NODE_NUMBER, 0);
    list_subs(door, 2, 3);
    EXPECT_EQ(screen.shown(), "*3 )LOCAL WWIVnet Chat   ");  // no row starts at position 2
}

TEST_F(QscanScreen, TogglingByNumberAlsoForUnavailableSubs) {
    // Sub 5 is not available to the caller; sub 2 is toggled twice.
    std::string shown = run("52x2q");
    EXPECT_EQ(door.door_user.qscan(4), 0);
    EXPECT_EQ(door.door_user.qscan(1), 1);
    EXPECT_EQ(count(shown, "Changed Q-Scan Status of Sub 2\n"), 2);
    EXPECT_EQ(count(shown, "Changed Q-Scan Status of Sub 5\n"), 1);
    EXPECT_EQ(count(shown, "Unknown Command Or Sub....\n"), 1);
    // The list is drawn once: after a toggle only the items and the prompt come again.
    EXPECT_EQ(count(shown, "Corvidex/QWK User Q-Scan Configuration Screen"), 1);
    EXPECT_EQ(count(shown, "(Select Number, L to List Subs, H for Help or Q to Quit)>"), 5);
    EXPECT_EQ(count(shown, "(N)"), 0);
    EXPECT_NE(shown.find("\xB3(L)\xB3 List Subs and Current Q-Scan Pointers\n"), std::string::npos);
}

TEST_F(QscanScreen, ListAndHelpCommands) {
    std::string shown = run("lh q");
    EXPECT_EQ(count(shown, "Corvidex/QWK User Q-Scan Configuration Screen"), 2);
    EXPECT_NE(shown.find("Corvidex/QWK User Q-Scan Configuration Help Screen"), std::string::npos);
    EXPECT_NE(
        shown.find("    Just as in the BBS, you can select which message bases you wish to scan\n"),
        std::string::npos);
    EXPECT_NE(shown.find("\n                         * = Scanned       Blank = Ignored\n"),
              std::string::npos);
    EXPECT_NE(shown.find("include in your .QWK packet scan.\n\nPress Any Key To Continue...."),
              std::string::npos);
}

TEST_F(QscanScreen, FiveSubsSelectWithOneKey) {
    std::vector<SubBoard> subs;
    read_subs(door, subs);
    subs.resize(5);
    test_support::write_file(
        bbs.file("DATA/SUBS.DAT"),
        std::string(reinterpret_cast<const char*>(subs.data()), subs.size() * 63));
    std::string shown = run("16");
    EXPECT_EQ(door.door_user.qscan(0), 0);
    EXPECT_EQ(count(shown, "Unknown Command Or Sub....\n"), 1);
}

class LargeQscanScreen : public QscanScreen {
  protected:
    static DemoOptions large() {
        DemoOptions o = TestBbs::default_options();
        o.large = true;
        return o;
    }
    LargeQscanScreen() : QscanScreen(large()) {}
    void keep_subs(int n) {
        std::string subs = test_support::read_file(bbs.file("DATA/SUBS.DAT"));
        test_support::write_file(bbs.file("DATA/SUBS.DAT"),
                                 subs.substr(0, 63 * static_cast<std::size_t>(n)));
    }
};

TEST_F(LargeQscanScreen, PagesOfTheWideEditionAndOnePageOfTheNarrow) {
    // Sub 50 is toggled while page 1 shows; N shows page 2; leaving there and coming back
    // shows page 2 again.
    std::string shown = run("50nq");
    if (!WIDE) {
        // At most 32 subs: one page and no N. 5 selects at once (no sub 50 to wait for), and
        // 0 then n is no number.
        EXPECT_EQ(count(shown, "(N)"), 0);
        EXPECT_NE(shown.find("*32)LOCAL Large Sub 32   \n"), std::string::npos);
        EXPECT_EQ(shown.find("33)"), std::string::npos);
        EXPECT_EQ(door.door_user.qscan(4), 0);
        EXPECT_EQ(count(shown, "Unknown Command Or Sub....\n"), 1);
        return;
    }
    EXPECT_EQ(door.door_user.qscan(49), 0);
    EXPECT_NE(
        shown.find("(Select Number, L to List Subs, H for Help, N for Next Screen or Q to Quit)>"),
        std::string::npos);
    EXPECT_NE(shown.find("\xB3(N)\xB3 Next Screen Of Available Subs.\n"), std::string::npos);
    std::size_t page2 = shown.find("*34)LOCAL Large Sub 34   ");
    ASSERT_NE(page2, std::string::npos);
    EXPECT_LT(shown.find("*33)LOCAL Large Sub 33   \n"), page2);
    EXPECT_NE(shown.find(" 50)LOCAL Large Sub 50   ", page2), std::string::npos);
    EXPECT_NE(shown.find("*64)LOCAL Large Sub 64   \n", page2), std::string::npos);
    EXPECT_EQ(door.qscan_page, 1);

    LocalConsole again{door};
    again.end_keys();
    qscan_screen(door);
    std::string back = again.shown();
    EXPECT_NE(back.find("\n*34)"), std::string::npos);
    EXPECT_EQ(back.find("*1 )"), std::string::npos);
}

TEST_F(LargeQscanScreen, ThirtyThreeSubsLeaveTheSecondPageEmpty) {
    keep_subs(33);
    std::string shown = run("n");
    if (!WIDE) {
        EXPECT_EQ(count(shown, "(N)"), 0);
        return;
    }
    std::size_t page2 =
        shown.find("Corvidex/QWK User Q-Scan Configuration Screen", shown.find("(N)"));
    ASSERT_NE(page2, std::string::npos);
    std::string first = shown.substr(0, page2), second = shown.substr(page2);
    EXPECT_EQ(
        count(first, ")LOCAL ") + count(first, ")<NET> ") + count(first, ")      NOT AVAILABLE"),
        33);
    EXPECT_NE(
        first.find("*31)LOCAL Large Sub 31   *32)LOCAL Large Sub 32   *33)LOCAL Large Sub 33   \n"),
        std::string::npos);
    EXPECT_EQ(second.find(")LOCAL"), std::string::npos);
    EXPECT_NE(second.find("(N)"), std::string::npos);
}

}  // namespace
