// SPDX-License-Identifier: Apache-2.0
// The local console: CP437 shown as UTF-8, pass-through of controls, buffering, keys from pipes,
// and the terminal's mode on a real pty, put back after signals and at exit.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/clock.h"
#include "tests/support/env_test.h"

namespace {

// Everything the pipe holds now, without waiting.
std::string drain(int fd) {
    std::string out;
    char buf[4096];
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    fcntl(fd, F_SETFL, flags);
    return out;
}

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe() {
        if (r >= 0) close(r);
        if (w >= 0) close(w);
    }
};

struct ShowCase {
    const char* locale;
    std::string cp437;
    std::string shown;
};

TEST(Console, Cp437AsUtf8AndControlsPassThrough) {
    const std::string controls = "\x1b[31mA%s\r\n\b\t\a\x1b[0m";
    const ShowCase cases[] = {
        // Box corners and lines, shading, the last byte (no-break space), accents.
        {"C.UTF-8", "\xDA\xC4\xBF\xB3\xC0\xD9\xB0\xFF\x82\xE1" + controls,
         "\u250C\u2500\u2510\u2502\u2514\u2518\u2591\u00A0\u00E9\u00DF" + controls},
        {"C", "\xDA\xC4\xBF\xFF" + controls, "\xDA\xC4\xBF\xFF" + controls},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        Pipe p;
        console::set_output_fd(p.w);
        console::write(c.cp437);
        console::flush();
        EXPECT_EQ(drain(p.r), c.shown) << c.locale;
        console::set_output_fd(-1);
    }
}

TEST(Console, ClearAndBufferedUntilAWait) {
    setenv("LC_ALL", "C", 1);
    Pipe screen;
    console::set_output_fd(screen.w);
    console::clear();
    console::write("abc");
    console::newline();
    EXPECT_EQ(drain(screen.r), "");  // collected, not yet written
    door_clock::now_s();             // every wait reads the clock: the screen is brought up to date
    EXPECT_EQ(drain(screen.r), "\x1b[2J\x1b[Habc\n");

    Pipe keys;
    console::set_input_fd(keys.r);
    console::write("prompt: ");
    EXPECT_FALSE(console::key_waiting());
    EXPECT_EQ(drain(screen.r), "prompt: ");
    console::set_output_fd(-1);
}

TEST(Console, KeysAndLinesFromAPipe) {
    setenv("LC_ALL", "C", 1);
    Pipe screen, keys;
    console::set_output_fd(screen.w);
    console::set_input_fd(keys.r);
    const std::string typed = "xyname\r\n42\ntail";
    ASSERT_EQ(write(keys.w, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(keys.w);
    keys.w = -1;

    EXPECT_EQ(console::read_key(), 'x');
    EXPECT_TRUE(console::key_waiting());
    EXPECT_EQ(console::read_key(), 'y');
    EXPECT_EQ(console::read_line(), "name");
    EXPECT_EQ(console::read_line(), "42");    // the LF of CR LF is not a line of its own
    EXPECT_EQ(console::read_line(), "tail");  // the end of input ends the line
    EXPECT_FALSE(console::key_waiting());
    EXPECT_EQ(console::read_key(), -1);
    EXPECT_EQ(console::read_line(), "");
    EXPECT_EQ(drain(screen.r), "name\n42\ntail\n\n");  // answers are shown as typed
    console::set_output_fd(-1);
}

// A line without end (a start-up answer a program keeps typing) keeps its first bytes only and
// does not take the rest of the line as the next answer.
TEST(Console, LongLineIsCutAndItsRestDropped) {
    setenv("LC_ALL", "C", 1);
    Pipe screen, keys;
    console::set_output_fd(screen.w);
    console::set_input_fd(keys.r);
    const std::string typed = std::string(200000, '1') + "\n7\n";
    std::thread typist([&] {
        for (std::size_t at = 0; at < typed.size();) {
            ssize_t n = write(keys.w, typed.data() + at, typed.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        close(keys.w);
        keys.w = -1;
    });
    EXPECT_EQ(console::read_line(), std::string(console::LINE_MAX_BYTES, '1'));
    EXPECT_EQ(console::read_line(), "7");
    typist.join();
    EXPECT_EQ(drain(screen.r), std::string(console::LINE_MAX_BYTES, '1') + "\n7\n");
    console::set_output_fd(-1);
}

TEST(Console, NoScreenDropsOutput) {
    setenv("CORVIDEX_CONSOLE", "none", 1);
    console::init(true);
    console::write("nowhere");
    console::flush();
    EXPECT_FALSE(console::key_waiting());  // with the line on stdin the keyboard is not read
    EXPECT_EQ(console::read_key(), -1);
}

// ---- on a real terminal ----

// Run by TerminalMode in a fresh process whose stdin and stdout are a pty.
void console_child() {
    const char* mode = getenv("CORVIDEX_TEST_CONSOLE_CHILD");
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    unsetenv("CORVIDEX_CONSOLE");
    if (std::string(mode) == "remote") {
        // The caller's line is stdin and stdout, and it is also the controlling terminal.
        console::init(true);
        console::write("HIDDEN\n");
        console::flush();
        EXPECT_EQ(::write(1, "DONE\n", 5), 5);
        return;
    }
    console::init(false);
    console::write("READY\n");
    if (std::string(mode) == "line") {
        std::string line = console::read_line();
        console::write("[" + line + "]\n");
    }
    int key = console::read_key();
    console::write("KEY=" + std::to_string(key) + "\n");
    console::flush();
}
[[maybe_unused]] const bool console_child_registered =
    test_support::register_when_set("CORVIDEX_TEST_CONSOLE_CHILD", "ConsoleChild", "OnATerminal",
                                    console_child, __FILE__, __LINE__);

class TerminalMode : public ::testing::Test {
  protected:
    void start(const char* mode) {
        int slave = -1;
        ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
        char* name = ttyname(slave);
        ASSERT_NE(name, nullptr);
        watch_ = open(name, O_RDWR | O_NOCTTY);
        ASSERT_GE(watch_, 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            setenv("CORVIDEX_TEST_CONSOLE_CHILD", mode, 1);
            if (chdir("/") != 0) _exit(126);  // whatever an earlier test left current
            execl("/proc/self/exe", "platform_tests", "--gtest_filter=ConsoleChild.OnATerminal",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(slave);
    }
    void TearDown() override {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);  // a failed check left the child waiting for a key
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        if (master_ >= 0) close(master_);
        if (watch_ >= 0) close(watch_);
    }
    // Reads the child's screen until `marker` shows up (or the child ends).
    bool wait_for(const std::string& marker) {
        for (int waits = 0; screen_.find(marker) == std::string::npos;) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                siginfo_t info{};
                // Gone without showing it, or nothing for 10 seconds: the check fails.
                if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == pid_)
                    return false;
                if (++waits > 100) return false;
                continue;
            }
            char buf[1024];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) return false;
            screen_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    bool raw() {
        termios t;
        return tcgetattr(watch_, &t) == 0 && !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
    }
    bool as_found() {
        termios t;
        return tcgetattr(watch_, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }
    int wait_child() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size());
    }

    int master_ = -1, watch_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
};

TEST_F(TerminalMode, RestoredAfterEachSignal) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        start("key");
        ASSERT_TRUE(wait_for("READY")) << screen_;
        EXPECT_TRUE(raw()) << sig;
        kill(pid_, sig);
        int status = wait_child();
        // The signal's own action still happens, after the terminal is put back.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        EXPECT_TRUE(as_found()) << sig;
        TearDown();
        master_ = watch_ = -1;
        screen_.clear();
    }
}

TEST_F(TerminalMode, EnterIsCrAndExitRestores) {
    start("key");
    ASSERT_TRUE(wait_for("READY")) << screen_;
    type("\r");
    ASSERT_TRUE(wait_for("KEY=13")) << screen_;
    int status = wait_child();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(as_found());
}

TEST_F(TerminalMode, LinesAreEditedAndEchoedByTheTerminal) {
    start("line");
    ASSERT_TRUE(wait_for("READY")) << screen_;
    // The prompt shows before the terminal is switched to line mode: type once it is.
    for (int i = 0; i < 1000 && !as_found(); ++i) {
        pollfd p{master_, 0, 0};
        poll(&p, 1, 10);
    }
    ASSERT_TRUE(as_found());
    type("hello\n");
    ASSERT_TRUE(wait_for("[hello]")) << screen_;
    EXPECT_NE(screen_.find("hello\r\n"), std::string::npos);  // echoed by the terminal
    // Back in raw mode for single keys.
    EXPECT_TRUE(raw());
    type("k");
    ASSERT_TRUE(wait_for("KEY=107")) << screen_;
    wait_child();
    EXPECT_TRUE(as_found());
}

TEST_F(TerminalMode, LineThatIsTheTerminalGetsNoLocalScreen) {
    start("remote");
    ASSERT_TRUE(wait_for("DONE")) << screen_;
    EXPECT_EQ(screen_.find("HIDDEN"), std::string::npos) << screen_;
    EXPECT_TRUE(as_found());  // the line's terminal mode is the line driver's business
    wait_child();
}

}  // namespace
