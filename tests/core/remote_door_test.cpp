// SPDX-License-Identifier: Apache-2.0
// The door in remote mode: the program on a stdio line (as Linux BBSes run doors), and the key
// waits in-process on a socket line behind the virtual UART.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "core/console_io.h"
#include "core/door_state.h"
#include "core/serial_port.h"
#include "platform/clock.h"
#include "tests/core/caller_socket.h"
#include "tests/core/door_process.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using door_test::DoorSession;
using test_support::TestBbs;

const door_test::EnvList STDIO_LINE = {{"CORVIDEX_COM1", "stdio"}, {"CORVIDEX_CONSOLE", "none"}};
// The prompt with the colour code sent right after it: the door takes the caller's key only once
// that is out (keys that come earlier are typed ahead and dropped).
const char* const PROMPT = "(Select 1-6 or Q to Quit)>\x1b[37m";
const char* const PLAIN_PROMPT = "(Select 1-6 or Q to Quit)>";

// Replaces line `n` (from 1) of chain.txt.
void set_chain_line(const TestBbs& bbs, int n, const std::string& value) {
    std::string text = test_support::read_file(bbs.file("chain.txt"));
    std::size_t pos = 0;
    for (int i = 1; i < n; ++i) pos = text.find("\r\n", pos) + 2;
    text.replace(pos, text.find("\r\n", pos) - pos, value);
    test_support::write_file(bbs.file("chain.txt"), text);
}

TEST(RemoteDoor, MenuOnTheLineThenHangUpCleansAndLeaves) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    for (const char* f : {"MESSAGES.DAT", "MY_GREAT.QWK", "MY_GREAT.REP", ".keep"})
        test_support::write_file(bbs.file(std::string("TEMP/") + f), "x");
    DoorSession door(bbs.root(), {}, STDIO_LINE);
    ASSERT_TRUE(door.read_until(PROMPT)) << door.output;
    // Leftovers of an earlier run are gone before the menu shows.
    EXPECT_FALSE(test_support::file_exists(bbs.file("TEMP/MY_GREAT.QWK")));
    test_support::write_file(bbs.file("TEMP/MY_GREAT.QWK"), "packet");
    auto before = test_support::snapshot_tree(bbs.root());

    const std::string& line = door.output;
    EXPECT_NE(line.find('\f'), std::string::npos);  // the caller's screen is cleared
    EXPECT_NE(line.find("MAX MESSAGES \x1b[37m\xB3 \x1b[36mUNLIMITED\r\n"), std::string::npos);
    EXPECT_NE(line.find("\x1b[35m(Select 1-6 or Q to Quit)>\x1b[37m"), std::string::npos);
    EXPECT_EQ(line.find("edition, version"), std::string::npos);  // the banner is local only

    door.close_input();  // carrier lost at the prompt
    EXPECT_EQ(door.wait(), 0);
    EXPECT_FALSE(test_support::file_exists(bbs.file("TEMP/MY_GREAT.QWK")));
    EXPECT_TRUE(test_support::file_exists(bbs.file("TEMP/.keep")));
    auto after = test_support::snapshot_tree(bbs.root());
    before.erase("TEMP/MY_GREAT.QWK");
    EXPECT_EQ(test_support::diff_trees(before, after), "");  // USER.LST untouched
}

TEST(RemoteDoor, SilentCallerIsReturnedToTheBbs) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    set_chain_line(bbs, 20, "2400");
    DoorSession door(bbs.root(), {}, STDIO_LINE);
    ASSERT_TRUE(door.read_until(PROMPT)) << door.output;
    EXPECT_NE(door.output.find("MAX MESSAGES \x1b[37m\xB3 \x1b[36m100\r\n"), std::string::npos);
    // No key for more than 120 seconds of door time: taken as Q.
    ASSERT_TRUE(door.read_until("Q\r\n\r\n\x1b[36mReturning to MY GREAT BBS ....\r\n"))
        << door.output;
    EXPECT_EQ(door.wait(), 0);
}

TEST(RemoteDoor, HelpAndQuitOverTheLine) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    set_chain_line(bbs, 14, "0");  // no ANSI: no colours, box characters still sent
    DoorSession door(bbs.root(), {}, STDIO_LINE);
    ASSERT_TRUE(door.read_until(PLAIN_PROMPT));
    door.send("6");
    ASSERT_TRUE(door.read_until("Press Any Key to Continue...."));
    door.send(" ");
    ASSERT_TRUE(door.read_until("(Q) Exit To The BBS.\r\nPress Any Key to Continue...."));
    door.send(" ");
    ASSERT_TRUE(door.read_until(PLAIN_PROMPT));
    door.send("q");
    ASSERT_TRUE(door.read_until("Returning to MY GREAT BBS ....\r\n"));
    EXPECT_EQ(door.wait(), 0);
    EXPECT_EQ(door.output.find("\x1b[3"), std::string::npos);
    EXPECT_NE(door.output.find("\xDA\xC4\xC4\xC4\xBF\r\n"), std::string::npos);
}

TEST(RemoteDoor, InvalidCallerIsRefusedOnTheLine) {
    static const struct {
        const char* name;
        bool remove_chain;
        const char* user_line;
    } cases[] = {
        {"no chain.txt", true, ""}, {"user 0", false, "0"}, {"beyond USER.LST", false, "250"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        if (c.remove_chain)
            fs::remove(bbs.file("chain.txt"));
        else
            set_chain_line(bbs, 1, c.user_line);
        auto before = test_support::snapshot_tree(bbs.root());
        DoorSession door(bbs.root(), {}, STDIO_LINE);
        EXPECT_TRUE(door.read_until("Corvidex/QWK Error : Invalid User Number.\r\n"))
            << door.output;
        EXPECT_EQ(door.wait(), 0);
        EXPECT_EQ(door.output.find(PLAIN_PROMPT), std::string::npos);
        EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(bbs.root())), "");
    }
}

// A caller who hangs up at a "press any key" pause (here a new caller's first welcome page):
// the door cleans the work directory and leaves with code 0; USER.LST is not written.
TEST(RemoteDoor, HangUpAtAPauseCleansAndLeaves) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    set_chain_line(bbs, 1, "3");  // a caller the door has not met
    test_support::write_file(bbs.file("TEMP/MY_GREAT.QWK"), "old packet");
    auto user_list = test_support::read_file(bbs.file("DATA/USER.LST"));
    // The local screen goes on showing what the door does after the line is gone.
    std::string screen = bbs.file("screen.txt");
    ASSERT_TRUE(test_support::write_file(screen, ""));
    DoorSession door(bbs.root(), {}, {{"CORVIDEX_COM1", "stdio"}, {"CORVIDEX_CONSOLE", screen}});
    ASSERT_TRUE(door.read_until("Press Any Key To Continue....")) << door.output;
    test_support::write_file(bbs.file("TEMP/MESSAGES.DAT"), "x");
    door.close_input();
    EXPECT_EQ(door.wait(), 0);
    std::string shown = test_support::read_file(screen);
    std::size_t pause = shown.find("Press Any Key To Continue....");
    ASSERT_NE(pause, std::string::npos) << shown;
    EXPECT_EQ(shown.find("Press Any Key", pause + 1), std::string::npos) << shown;  // no next page
    EXPECT_EQ(shown.find(PLAIN_PROMPT), std::string::npos) << shown;
    EXPECT_FALSE(test_support::file_exists(bbs.file("TEMP/MESSAGES.DAT")));
    EXPECT_EQ(test_support::read_file(bbs.file("DATA/USER.LST")), user_list);
}

// The door's port on one end of a socket pair; the test is the caller on the other.
class RemoteKeys : public CallerSocket {
  protected:
    // What the caller received, read until `n` bytes came or the line went quiet.
    std::string caller_receives(std::size_t n) {
        return caller_receives_until([&](const std::string& got) { return got.size() >= n; });
    }
};

TEST_F(RemoteKeys, OutputReachesTheCallerAsSent) {
    send_text("\f");
    send_line("");
    send_line("50%s \xDA");
    EXPECT_EQ(caller_receives(11), "\f\r\n50%s \xDA\r\n");
    EXPECT_EQ(screen.shown(), "\n50%s \xDA\n");
}

TEST_F(RemoteKeys, TypedAheadKeysAreDropped) {
    caller_types("z");
    ASSERT_TRUE(ring_filled());
    // The answer comes only once the prompt has emptied the ring of the early key.
    std::thread caller([this] {
        // Bounded: a prompt that never empties the ring fails the test instead of hanging it.
        EXPECT_TRUE(test_support::waited_for("the prompt to drop the early key",
                                             [] { return port_rx_empty(); }));
        caller_types("k");
    });
    EXPECT_EQ(get_key(), 'k');
    caller.join();

    caller_types("y");
    ASSERT_TRUE(ring_filled());
    EXPECT_EQ(check_abort_key(), 1);
    EXPECT_TRUE(port_rx_empty());
    EXPECT_EQ(check_abort_key(), 0);
}

// A key that comes after the prompt went out, but before the door waits for it, is the answer:
// only what came before the prompt is dropped.
TEST_F(RemoteKeys, AnAnswerRightAfterThePromptIsKept) {
    door_clock::set_time_scale(0.001);  // a lost answer would end in a quick time-out
    caller_types("z");
    ASSERT_TRUE(ring_filled());
    send_prompt("(Select 1-6 or Q to Quit)>");
    EXPECT_TRUE(port_rx_empty());  // typed ahead: dropped before the prompt was sent
    caller_types("5");
    ASSERT_TRUE(ring_filled());
    EXPECT_EQ(get_key(), '5');

    caller_types("y");
    ASSERT_TRUE(ring_filled());
    send_pause_text(PAUSE_TEXT);
    caller_types(" ");
    ASSERT_TRUE(ring_filled());
    const double start = door_clock::now_s();
    wait_any_key();
    EXPECT_LT(door_clock::now_s() - start, INPUT_TIMEOUT_SECONDS);  // the key ended the pause
    EXPECT_TRUE(port_rx_empty());
}

TEST_F(RemoteKeys, SilenceTimesOutAfter120Seconds) {
    door_clock::set_time_scale(0.001);
    double start = door_clock::now_s();
    EXPECT_EQ(get_key(), 'Q');
    EXPECT_GT(door_clock::now_s() - start, INPUT_TIMEOUT_SECONDS);
    // A pause simply goes on.
    start = door_clock::now_s();
    wait_any_key();
    EXPECT_GT(door_clock::now_s() - start, INPUT_TIMEOUT_SECONDS);
}

}  // namespace
