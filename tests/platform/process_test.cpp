// SPDX-License-Identifier: Apache-2.0
// The DOS program search and shell-free child starts, with real programs.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/dos_fs.h"
#include "tests/support/wait.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void make_file(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// root/start (current), root/bin (on PATH), root/UTIL (drive C = root).
class Process : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/proc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char buf[PATH_MAX];
        root_ = realpath(tmpl, buf);
        for (const char* d : {"/start", "/bin", "/UTIL"}) mkdir((root_ + d).c_str(), 0755);
        const std::string script = "#!/bin/sh\nexit 0\n";
        make_file(root_ + "/start/PKZIP.EXE", script, 0755);
        make_file(root_ + "/start/prog.exe", script, 0755);
        make_file(root_ + "/start/noexec.com", script, 0644);
        make_file(root_ + "/bin/dsz", script, 0755);
        make_file(root_ + "/bin/prog", script, 0755);
        make_file(root_ + "/UTIL/Tool.bat", script, 0755);
        setenv("CORVIDEX_DRIVE_C", root_.c_str(), 1);
        setenv("PATH", (root_ + "/bin:/usr/bin:/bin").c_str(), 1);
        ASSERT_EQ(chdir((root_ + "/start").c_str()), 0);
        door_clock::set_time_scale(0.001);
    }
    void TearDown() override {
        chdir("/");
        (void)system(("rm -rf '" + root_ + "'").c_str());
    }
    std::string root_;
};

TEST_F(Process, FindProgramFollowsDosSearch) {
    struct Case {
        const char* name;
        const char* want;  // under root; nullptr: not found
    };
    const Case cases[] = {
        {"pkzip", "/start/PKZIP.EXE"},  // .EXE added, letter case ignored
        {"PkZip.Exe", "/start/PKZIP.EXE"},
        {"DSZ", "/bin/dsz"},  // along PATH
        {"C:\\UTIL\\TOOL", "/UTIL/Tool.bat"},
        {"c:/util/dsz", "/bin/dsz"},  // a named directory first, then the bare name on PATH
        {"prog", "/bin/prog"},        // the name as written anywhere beats an added .EXE
        {"noexec", nullptr},          // a hit must be executable
        {"missing", nullptr},
        {"D:\\UTIL\\TOOL", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string want = c.want ? root_ + c.want : std::string();
        EXPECT_EQ(process::find_program(c.name), want) << c.name;
    }
    // A directory on PATH is no program.
    mkdir((root_ + "/bin/dirprog").c_str(), 0755);
    EXPECT_EQ(process::find_program("dirprog"), "");
}

// A child given a directory runs there, finds a program named from there, and leaves the door's
// current directory where it was.
TEST_F(Process, ChildRunsInTheGivenDirectory) {
    const std::string work = root_ + "/UTIL";
    make_file(work + "/here.sh", "#!/bin/sh\npwd > where\n", 0755);
    process::ChildIo io;
    io.dir = work;
    EXPECT_EQ(process::find_program("HERE.SH", work), work + "/here.sh");
    EXPECT_EQ(process::find_program("HERE.SH"), "");  // not in the door's current directory
    EXPECT_EQ(process::run({"here.sh"}, io), 0);
    EXPECT_EQ(slurp(work + "/where"), work + "\n");
    EXPECT_EQ(dos::resolve("."), root_ + "/start");
    io.dir = root_ + "/gone";
    EXPECT_EQ(process::run({"true"}, io), -1);
}

// The result, and the log's account of it: a signal is told from the same number as an exit code.
TEST_F(Process, ExitCodes) {
    struct Case {
        std::vector<std::string> argv;
        int want;
        std::string end;
    };
    make_file(root_ + "/start/garbage", "\x01\x02not a program", 0755);
    const Case cases[] = {
        {{"true"}, 0, "ended with exit code 0"},
        {{"false"}, 1, "ended with exit code 1"},
        {{"sh", "-c", "exit 7"}, 7, "ended with exit code 7"},
        {{"SH", "-c", "exit 9"}, 9, "ended with exit code 9"},  // found without regard to case
        {{"prog"}, 0, "ended with exit code 0"},  // the child's search takes prog.exe here first
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, "ended by SIGTERM"},
        {{"sh", "-c", "kill -PIPE $$"}, 128 + SIGPIPE, "ended by SIGPIPE"},
        {{"sh", "-c", "exit 141"}, 141, "ended with exit code 141"},
        {{"missing"}, -1, "was not found"},
        {{"noexec.com"}, -1, "was not found"},
        {{"garbage"}, -1, "could not be started: Exec format error"},  // found, not a program
        {{"C:\\UTIL\\dsz"}, -1, "was not found"},  // a named directory is the only one searched
        {{}, -1, "was not started"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv[0]);
        EXPECT_EQ(process::run(c.argv), c.want);
        EXPECT_EQ(process::last_end(), c.end);
    }
}

TEST_F(Process, ArgumentsReachTheChildUnchangedWithoutAShell) {
    const std::string out = root_ + "/start/out.txt";
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    process::ChildIo io;
    io.stdout_fd = fd;
    EXPECT_EQ(process::run({"printf", "[%s]", "*.*", "a;b", "$(x)", ""}, io), 0);
    close(fd);
    EXPECT_EQ(slurp(out), "[*.*][a;b][$(x)][]");
}

TEST_F(Process, RedirectsStdinAndStdoutAndClosesOtherDescriptors) {
    make_file(root_ + "/start/in.txt", "hello line", 0644);
    int in = open((root_ + "/start/in.txt").c_str(), O_RDONLY);
    int out = open((root_ + "/start/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    process::ChildIo io{in, out};
    EXPECT_EQ(process::run({"tr", "a-z", "A-Z"}, io), 0);
    EXPECT_EQ(slurp(root_ + "/start/out.txt"), "HELLO LINE");

    int spare = open("/dev/null", O_RDONLY);  // not close-on-exec: the child must not see it
    ASSERT_GE(spare, 3);
    std::string probe = "[ -e /proc/self/fd/" + std::to_string(spare) + " ] && exit 5; exit 0";
    EXPECT_EQ(process::run({"sh", "-c", probe}), 0);
    close(spare);
    close(in);
    close(out);
}

TEST_F(Process, ChildGetsDefaultSignalHandling) {
    // An ignored signal in the door is not passed on to the child.
    signal(SIGINT, SIG_IGN);
    EXPECT_EQ(process::run({"sh", "-c", "kill -INT $$; exit 0"}), 128 + SIGINT);
    // The child's reset is its own: the door's handling stays as it was.
    EXPECT_EQ(signal(SIGINT, SIG_DFL), SIG_IGN);
}

TEST_F(Process, AbandonEndsTheChild) {
    int calls = 0;
    EXPECT_EQ(process::run({"sleep", "100"}, {}, [&] { return ++calls >= 2; }), -1);
    EXPECT_EQ(calls, 2);

    // A child that ignores SIGTERM is killed after the grace time.
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    process::ChildIo io{hold[0], -1};
    EXPECT_EQ(process::run({"sh", "-c", "trap '' TERM; read x"}, io, [] { return true; }), -1);
    close(hold[0]);
    close(hold[1]);

    // Never asked to give up: the exit code as usual.
    EXPECT_EQ(process::run({"sh", "-c", "exit 4"}, {}, [] { return false; }), 4);
}

// Waits (bounded) for a file the child writes; its first word, or "" when none came in time.
std::string wait_for_word(const std::string& path) {
    std::string word;
    test_support::wait_until([&] {
        std::ifstream(path) >> word;
        return !word.empty();
    });
    return word;
}

// Waits (bounded) until the process is gone, or a zombie that nobody will run again.
::testing::AssertionResult process_gone(const std::string& pid) {
    return test_support::waited_for("process " + pid + " to end",
                                    [&] { return test_support::process_ended(pid); });
}

// What a child started goes with it: an abandoned child's group is ended as a whole, and so is
// the running child's group when the door ends from a signal handler (end_children).
TEST_F(Process, EndingAChildEndsItsWholeGroup) {
    const std::string script = "trap '' TERM; sleep 100 & echo $! > grandchild; wait";
    int calls = 0;
    EXPECT_EQ(process::run({"sh", "-c", script}, {},
                           [&] { return ++calls > 1 && !wait_for_word("grandchild").empty(); }),
              -1);
    const std::string first = slurp("grandchild");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(process_gone(first.substr(0, first.find('\n'))));

    std::remove("grandchild");
    int rc = 0;
    std::thread door([&] { rc = process::run({"sh", "-c", script}); });
    std::string second = wait_for_word("grandchild");
    ASSERT_FALSE(second.empty());
    process::end_children();
    door.join();
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(process_gone(second));
    process::end_children();  // nothing runs: nothing happens
}

// The door ended by a signal (SIGTERM, SIGHUP) while a child runs: a handler that calls
// end_children takes the child's whole group along.
void end_and_die(int sig) {
    process::end_children();
    signal(sig, SIG_DFL);
    raise(sig);
}

TEST_F(Process, ASignalThatEndsTheDoorEndsItsChildren) {
    pid_t door = fork();
    if (door == 0) {
        signal(SIGTERM, end_and_die);
        process::run({"sh", "-c", "trap '' TERM; sleep 100 & echo $! > grandchild; wait"});
        _exit(0);
    }
    ASSERT_GT(door, 0);
    const std::string grandchild = wait_for_word("grandchild");
    ASSERT_FALSE(grandchild.empty());
    kill(door, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(process_gone(grandchild));
}

TEST_F(Process, FileSizeCapHoldsForTheChild) {
    process::ChildIo io;
    io.max_file_bytes = 1000;
    EXPECT_NE(process::run({"sh", "-c", "head -c 5000 /dev/zero > out"}, io), 0);
    struct stat st;
    ASSERT_EQ(stat("out", &st), 0);
    EXPECT_EQ(st.st_size, 1000);
    EXPECT_EQ(process::run({"sh", "-c", "head -c 5000 /dev/zero > out2"}), 0);
}

}  // namespace
