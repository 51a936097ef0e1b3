// SPDX-License-Identifier: Apache-2.0
// The caller's line today: a UTF-8 terminal gets the screens translated and its keys decoded, the
// cursor probe tells such a terminal apart, and the caller's time left bounds every key wait.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/caller_charset.h"
#include "core/console_io.h"
#include "core/door_state.h"
#include "core/serial_port.h"
#include "core/time_left.h"
#include "platform/clock.h"
#include "tests/core/caller_socket.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

// The door's port on one end of a socket pair; the test is the caller's terminal on the other.
class CallerLine : public CallerSocket {
  protected:
    // What the caller received, read until it ends with `end` or the line went quiet.
    std::string caller_receives_through(const std::string& end) {
        return caller_receives_until([&](const std::string& got) {
            return got.size() >= end.size() &&
                   !got.compare(got.size() - end.size(), end.size(), end);
        });
    }
};

TEST_F(CallerLine, Utf8CallerGetsLineCharactersAndIsUnderstood) {
    set_caller_terminal(CallerTerminal{true, Charset::utf8, true});
    send_line("\xDA\xC4\xBF \x82");
    clear_screen();
    send_line("end");
    EXPECT_EQ(caller_receives_through("end\r\n"), "┌─┐ é\r\n\x1b[H\x1b[2Jend\r\n");
    // The local screen keeps its bytes.
    EXPECT_EQ(screen.shown(), "\xDA\xC4\xBF \x82\n\x1b[2J\x1b[Hend\n");

    door_clock::set_time_scale(0.001);  // a key lost in decoding ends in a quick time-out
    send_prompt("?");
    caller_types("é");
    ASSERT_TRUE(ring_filled());
    EXPECT_EQ(get_key(), '\x82');
    // A character the code page lacks is no key; the key after it is.
    send_prompt("?");
    caller_types("€5");
    ASSERT_TRUE(ring_filled());
    EXPECT_EQ(get_key(), '5');
}

TEST_F(CallerLine, Cp437CallerGetsTheBytesAsTheyAre) {
    send_line("\xDA\xC4\xBF");
    clear_screen();
    EXPECT_EQ(caller_receives_through("\f"), "\xDA\xC4\xBF\r\n\f");
}

// The terminal's side of the probe: it answers each ESC[6n with the column the cursor is at,
// after some noise, the way `columns_for_two_bytes` says it shows the probe's character.
void answer_probe(int fd, int columns_for_two_bytes) {
    std::string got;
    char buf[256];
    int answered = 0;
    while (answered < 2) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) return;
        got.append(buf, static_cast<std::size_t>(r));
        const std::size_t at = got.find("\x1b[6n");
        if (at == std::string::npos) continue;
        got.erase(0, at + 4);
        const std::string reply = answered == 0
                                      ? "x\x1b[7;1R"
                                      : "\x1b[7;" + std::to_string(1 + columns_for_two_bytes) + "R";
        if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
        ++answered;
    }
}

TEST_F(CallerLine, ProbeTellsAUtf8TerminalAndSwallowsTheAnswers) {
    static const struct {
        int columns;  // what the terminal makes of the two-byte character
        Charset found;
    } CASES[] = {{1, Charset::utf8}, {2, Charset::cp437}};
    for (const auto& c : CASES) {
        std::thread terminal(answer_probe, fds[1], c.columns);
        EXPECT_EQ(probe_terminal_charset(CHARSET_PROBE_WAIT_S * 1000), c.found) << c.columns;
        terminal.join();
        EXPECT_TRUE(port_rx_empty());  // no answer is left for a menu
        caller_receives_through("\r   \r");
    }
}

// The choice lands in the console, which the screens read: a local run stays cp437 and never
// probes (there is no line to ask), a configured set is taken without a probe.
TEST_F(CallerLine, ChosenCharsetIsTheConsolesAndOnlyAutoProbes) {
    unsetenv("CORVIDEX_CHARSET");
    static const struct {
        bool local;
        const char* configured;
        Charset found;
    } CASES[] = {{true, "auto", Charset::cp437},
                 {true, "utf8", Charset::cp437},
                 {false, "utf8", Charset::utf8},
                 {false, "cp437", Charset::cp437}};
    for (const auto& c : CASES) {
        set_caller_terminal(CallerTerminal{true, c.local ? Charset::utf8 : Charset::cp437, true});
        DoorState run;
        run.local_mode = c.local;
        settle_caller_charset(run, c.configured);
        EXPECT_EQ(caller_terminal().charset, c.found) << c.configured << " local " << c.local;
        EXPECT_TRUE(caller_terminal().remote);  // the rest of the terminal stays as it was
        // Nothing went out before the next screen byte: no probe was sent.
        port_put_char('.');
        EXPECT_EQ(caller_receives_through("."), ".") << c.configured << " local " << c.local;
    }
}

TEST_F(CallerLine, SilentTerminalIsCp437AfterTheBoundedWait) {
    door_clock::set_time_scale(0.001);
    const double start = door_clock::now_s();
    EXPECT_EQ(probe_terminal_charset(CHARSET_PROBE_WAIT_S), Charset::cp437);
    EXPECT_GE(door_clock::now_s() - start, CHARSET_PROBE_WAIT_S);
    EXPECT_EQ(caller_receives_through("\r   \r"), "\r\x1b[6n\r   \r");
}

// With 30 seconds left the key wait ends at 30, not at the idle time-out; after that every
// menu is left at once, a key in the ring or not.
TEST_F(CallerLine, TimeLeftEndsTheKeyWaitAndEveryMenu) {
    door_clock::set_time_scale(0.001);
    start_time_left(30);
    const double start = door_clock::now_s();
    EXPECT_EQ(get_key(), 'Q');
    const double waited = door_clock::now_s() - start;
    EXPECT_GE(waited, 30);
    EXPECT_LT(waited, INPUT_TIMEOUT_SECONDS);
    EXPECT_TRUE(caller_time_used_up());

    send_prompt("?");
    caller_types("5");
    ASSERT_TRUE(ring_filled());
    EXPECT_EQ(get_key(), 'Q');
    wait_any_key();  // returns: nothing to wait for any more
}

TEST_F(CallerLine, WarningComesOnceAtThePromptWithTwoMinutesLeft) {
    start_time_left(600);
    const std::string white = ansi::WHITE;
    send_prompt("A>");
    EXPECT_EQ(caller_receives_through("A>" + white), "\x1b[35mA>" + white);
    start_time_left(110);
    send_prompt("B>");
    EXPECT_EQ(caller_receives_through("B>" + white),
              "\x1b[33mTime Is Nearly Up: 1 Minute Left On The BBS.\r\n\x1b[35mB>" + white);
    send_prompt("C>");
    EXPECT_EQ(caller_receives_through("C>" + white), "\x1b[35mC>" + white);
}

}  // namespace
