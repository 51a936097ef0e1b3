// SPDX-License-Identifier: Apache-2.0
// The sysop's log and the door's own command-line answers: start-up failures on a stdio line
// reach the caller and the log, session lines carry node and user, lines of several writers stay
// whole; --help and --version touch nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "host/host_records.h"
#include "platform/event_log.h"
#include "tests/core/door_process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using door_test::DoorSession;
using door_test::run_door;
using test_support::TempDir;
using test_support::TestBbs;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct StartupFailure {
    const char* name;
    std::function<void(const TestBbs&)> damage;
    std::string message;       // to the caller, and into the log
    std::string log_detail;    // what the log adds: the file, the system's error text, the sizes
    bool missing_file = true;  // the log gives the system's error text
};

TEST(DoorLog, EveryStartupFailureOnAStdioLineReachesTheCallerAndTheLog) {
    const std::string other_edition = USER_RECORD_SIZE == 832 ? "700" : "832";
    const StartupFailure cases[] = {
        {"no CONFIG.DAT", [](const TestBbs& b) { fs::remove(b.file("CONFIG.DAT")); },
         "Corvidex/QWK Error : Config.dat NOT FOUND. ", "cannot open CONFIG.DAT"},
        {"CONFIG.DAT cut to 1000 bytes",
         [](const TestBbs& b) { fs::resize_file(b.file("CONFIG.DAT"), 1000); },
         "Corvidex/QWK Error : Config.dat Too Short (1000 Bytes). ",
         "CONFIG.DAT is 1000 bytes, shorter than its layout of " + std::to_string(config_dat::SIZE),
         false},
        {"no restore.wwv", [](const TestBbs& b) { fs::remove(b.file("restore.wwv")); },
         "Corvidex/QWK Error : Shrink Files NOT FOUND. ", "restore.wwv"},
        {"no stat.wwv", [](const TestBbs& b) { fs::remove(b.file("stat.wwv")); },
         "Corvidex/QWK Error : Shrink Files NOT FOUND. ", "stat.wwv"},
        {"no MODEM.DAT", [](const TestBbs& b) { fs::remove(b.file("DATA/MODEM.DAT")); },
         "Corvidex/QWK Error : Modem.dat  NOT FOUND. ", "MODEM.DAT"},
        {"no SUBS.DAT", [](const TestBbs& b) { fs::remove(b.file("DATA/SUBS.DAT")); },
         "Corvidex/QWK Error : Subs.dat File NOT FOUND. ", "SUBS.DAT"},
        {"the other edition's host",
         [&](const TestBbs& b) {
             uint16_t other = USER_RECORD_SIZE == 832 ? 700 : 832;
             std::string word{static_cast<char>(other & 0xff), static_cast<char>(other >> 8)};
             test_support::patch_file(b.file("CONFIG.DAT"), config_dat::USER_RECORD_LENGTH, word);
         },
         "Corvidex/QWK Error : USER.LST Record Size Mismatch.",
         "records of " + other_edition + " bytes", false},
    };
    for (const StartupFailure& c : cases) {
        SCOPED_TRACE(c.name);
        TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        TempDir logs;
        const std::string log = logs.file("door.log");
        c.damage(bbs);
        auto before = test_support::snapshot_tree(bbs.root());
        auto run = run_door(
            bbs.root(), {}, "",
            {{"CORVIDEX_COM1", "stdio"}, {"CORVIDEX_CONSOLE", "none"}, {"CORVIDEX_LOG", log}});
        EXPECT_EQ(run.exit_code, 0);
        // The caller's line: the message, whole, with the line end a terminal needs.
        EXPECT_NE(run.output.find(c.message + "\r\n"), std::string::npos) << run.output;
        const std::vector<std::string> entries = lines_of(test_support::read_file(log));
        ASSERT_FALSE(entries.empty());
        std::string trimmed = c.message;
        while (trimmed.back() == ' ') trimmed.pop_back();
        EXPECT_NE(entries[0].find("start-up failed: " + trimmed), std::string::npos) << entries[0];
        EXPECT_NE(entries[0].find(c.log_detail), std::string::npos) << entries[0];
        if (c.missing_file) {
            EXPECT_NE(entries[0].find("No such file or directory"), std::string::npos)
                << entries[0];
        }
        EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(bbs.root())), "");
    }
}

TEST(DoorLog, SessionLinesGoToTheDefaultFileWithNodeAndUser) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    {
        DoorSession door(bbs.root(), {},
                         {{"CORVIDEX_COM1", "stdio"},
                          {"CORVIDEX_CONSOLE", "none"},
                          {"-CORVIDEX_LOG", ""},
                          {"CORVIDEX_NODE", "3"}});
        ASSERT_TRUE(door.read_until("(Select 1-6 or Q to Quit)>\x1b[37m")) << door.output;
        door.send("q");
        EXPECT_EQ(door.wait(), 0);
    }
    const std::vector<std::string> entries =
        lines_of(test_support::read_file(bbs.file("corvidex.log")));
    ASSERT_GE(entries.size(), 2u);
    const std::string& start = entries.front();
    // "2026-12-22 10:46:14 [node 3 pid N] #1 JOHN DOE: session start: remote, speed ..."
    EXPECT_EQ(start.size() > 20 && start[4] == '-' && start[13] == ':' && start[19] == ' ', true)
        << start;
    EXPECT_NE(start.find("[node 3 pid "), std::string::npos) << start;
    EXPECT_NE(start.find("JOHN DOE: session start: remote"), std::string::npos) << start;
    EXPECT_NE(entries.back().find("JOHN DOE: session end: back to the BBS"), std::string::npos)
        << entries.back();
}

// corvidex.cfg's log line (corvset LOG ...) names another file; CORVIDEX_LOG still wins.
TEST(DoorLog, TheConfiguredFileIsUsedUnlessTheEnvironmentNamesOne) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    std::string cfg = test_support::read_file(bbs.file("corvidex.cfg"));
    std::size_t lines = 0;
    for (char c : cfg) lines += c == '\n';
    while (lines < 21) {
        cfg += "\r\n";
        ++lines;
    }
    ASSERT_TRUE(test_support::write_file(bbs.file("corvidex.cfg"), cfg + "node1.log\r\n"));
    const auto session = [&](const test_support::EnvList& env) {
        test_support::EnvList all{{"CORVIDEX_COM1", "stdio"}, {"CORVIDEX_CONSOLE", "none"}};
        all.insert(all.end(), env.begin(), env.end());
        DoorSession door(bbs.root(), {}, all);
        ASSERT_TRUE(door.read_until("(Select 1-6 or Q to Quit)>\x1b[37m")) << door.output;
        door.send("q");
        EXPECT_EQ(door.wait(), 0);
    };
    session({{"-CORVIDEX_LOG", ""}});
    EXPECT_NE(test_support::read_file(bbs.file("node1.log")).find("session start"),
              std::string::npos);
    EXPECT_FALSE(test_support::file_exists(bbs.file("corvidex.log")));
    TempDir other;
    session({{"CORVIDEX_LOG", other.file("env.log")}});
    EXPECT_NE(test_support::read_file(other.file("env.log")).find("session start"),
              std::string::npos);
}

// Several nodes write the same log at once: every line arrives whole and none is lost.
TEST(DoorLog, LinesOfSeveralNodesAtOnceStayWhole) {
    TempDir dir;
    const std::string log = dir.file("shared.log");
    ASSERT_EQ(setenv("CORVIDEX_LOG", log.c_str(), 1), 0);
    constexpr int WRITERS = 6, LINES = 300;
    std::vector<pid_t> children;
    for (int w = 0; w < WRITERS; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            event_log::set_session("node " + std::to_string(w), 0, "");
            const std::string body(400, static_cast<char>('a' + w));
            for (int i = 0; i < LINES; ++i) event_log::write(body);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    unsetenv("CORVIDEX_LOG");
    std::map<char, int> per_writer;
    for (const std::string& line : lines_of(test_support::read_file(log))) {
        const std::size_t at = line.find("] ");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string body = line.substr(at + 2);
        ASSERT_EQ(body.size(), 400u) << line;
        ASSERT_EQ(body.find_first_not_of(body[0]), std::string::npos) << line;
        EXPECT_EQ(line.find("[node " + std::to_string(body[0] - 'a') + " pid "), 20u) << line;
        ++per_writer[body[0]];
    }
    ASSERT_EQ(per_writer.size(), static_cast<std::size_t>(WRITERS));
    for (const auto& [writer, count] : per_writer) EXPECT_EQ(count, LINES) << writer;
}

// A screen file named by CORVIDEX_CONSOLE collects every run (made when missing, appended to);
// one that cannot be opened is said in the log instead of ignored.
TEST(DoorLog, ScreenFileIsAppendedAndAnUnopenableOneIsLogged) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    TempDir logs;
    const std::string screen = logs.file("screen.txt");
    for (int run = 0; run < 2; ++run) {
        auto r = run_door(bbs.root(), {"LOCAL"}, "",
                          {{"CORVIDEX_CONSOLE", screen}, {"CORVIDEX_LOG", logs.file("a.log")}});
        EXPECT_EQ(r.exit_code, 0);
    }
    const std::string shown = test_support::read_file(screen);
    const std::string banner = std::string("Corvidex/QWK ") + EDITION_NAME + " edition";
    const std::size_t first = shown.find(banner);
    ASSERT_NE(first, std::string::npos) << shown;
    EXPECT_NE(shown.find(banner, first + 1), std::string::npos) << shown;  // both runs are there

    const std::string nowhere = logs.file("no/such/dir/screen.txt");
    EXPECT_EQ(run_door(bbs.root(), {"LOCAL"}, "",
                       {{"CORVIDEX_CONSOLE", nowhere}, {"CORVIDEX_LOG", logs.file("b.log")}})
                  .exit_code,
              0);
    EXPECT_NE(test_support::read_file(logs.file("b.log"))
                  .find("cannot open the local screen CORVIDEX_CONSOLE=" + nowhere +
                        ": No such file or directory"),
              std::string::npos);
}

TEST(DoorCommandLine, HelpAndVersionAnswerWithoutTouchingAnything) {
    TempDir empty;  // no BBS at all: nothing is checked, opened or written
    auto version = run_door(empty.path(), {"--version"}, "", {{"-CORVIDEX_LOG", ""}});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.output,
              std::string("Corvidex/QWK ") + EDITION_NAME + " edition, version 4.1\n");
    auto help = run_door(empty.path(), {"--help"}, "", {{"-CORVIDEX_LOG", ""}});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* part : {"LOCAL", "NOWRITE", "CORVIDEX_COM1", "CORVIDEX_LOG", "sysop.md"})
        EXPECT_NE(help.output.find(part), std::string::npos) << part << "\n" << help.output;
    EXPECT_EQ(help.output.find("Error"), std::string::npos) << help.output;
    EXPECT_TRUE(fs::is_empty(empty.path()));
}

// Answers sent the moment the prompt's text is out (before its colour code) are all taken: the
// door drops typed-ahead keys before it sends a prompt, not after.
TEST(RemoteDoor, TwentyQuickAnswersInARowAreAllKept) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    DoorSession door(bbs.root(), {}, {{"CORVIDEX_COM1", "stdio"}, {"CORVIDEX_CONSOLE", "none"}});
    ASSERT_TRUE(door.read_until("(Select 1-6 or Q to Quit)>")) << door.output;
    for (int i = 0; i < 10; ++i) {
        door.send("5");  // the configuration menu
        ASSERT_TRUE(door.read_until("(Select 1-5 or Q to Quit)>")) << "answer " << 2 * i + 1;
        door.send("q");  // back to the main menu
        ASSERT_TRUE(door.read_until("(Select 1-6 or Q to Quit)>")) << "answer " << 2 * i + 2;
    }
    door.send("q");
    EXPECT_EQ(door.wait(), 0);
}

}  // namespace
