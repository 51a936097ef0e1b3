// SPDX-License-Identifier: Apache-2.0
// Start-up: the host checks and their messages (by running the program), the command line, the
// packet name and the CORVIDEX work directory.
#include "session/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "core/door_state.h"
#include "host/host_records.h"
#include "platform/dos_fs.h"
#include "session/running_door.h"
#include "tests/core/door_process.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using door_test::run_door;
using test_support::TestBbs;

// The edition name is part of the banner, so a program built for the other edition fails the
// search for this text.
const std::string BANNER = std::string("Corvidex/QWK ") + EDITION_NAME + " edition, version 4.1";

// The path is relative to the BBS directory. Removing a file that is already absent is no error
// here, so a misspelt name would leave the BBS whole and show up only as a missing refusal later.
void remove_file(const TestBbs& bbs, const char* rel) {
    fs::remove(bbs.file(rel));
}

// One way to break a fresh demo BBS and what the door must then print. The arguments decide which
// checks apply: the shrink files and the port are tested without LOCAL, because local mode does
// without them.
struct FailureCase {
    const char* name;
    // Runs after the demo BBS is built and before the door starts; an empty function means that
    // the arguments, environment or keys alone cause the refusal.
    std::function<void(const TestBbs&)> damage;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    // Whole lines in the order they are printed, without their line ends. The first one also
    // selects how the output is compared, so the list must not be empty.
    std::vector<std::string> messages;
    std::string keys = "";  // typed at the local prompts
};

// Every refusal: its exact message after the banner, exit code 0, nothing written.
TEST(Startup, EveryFailureGivesItsMessageAndExitCodeZero) {
    // The trailing space belongs to the message, since the comparison is byte for byte. A port
    // failure prints this line and the next as a pair.
    const std::string port1 = "Corvidex/QWK Error : Port Initialization. ";
    const std::string port2 = "Cannot Initialize COM Port or NO Carrier Detected.";
    const FailureCase cases[] = {
        {"no CONFIG.DAT",
         [](const TestBbs& b) { remove_file(b, "CONFIG.DAT"); },
         {"LOCAL"},
         {},
         {"Corvidex/QWK Error : Config.dat NOT FOUND. "}},
        {"no restore.wwv",
         [](const TestBbs& b) { remove_file(b, "restore.wwv"); },
         {},
         {},
         {"Corvidex/QWK Error : Shrink Files NOT FOUND. "}},
        {"no stat.wwv",
         [](const TestBbs& b) { remove_file(b, "stat.wwv"); },
         {},
         {},
         {"Corvidex/QWK Error : Shrink Files NOT FOUND. "}},
        {"no MODEM.DAT",
         [](const TestBbs& b) { remove_file(b, "DATA/MODEM.DAT"); },
         {"LOCAL"},
         {},
         {"Corvidex/QWK Error : Modem.dat  NOT FOUND. "}},
        {"no SUBS.DAT",
         [](const TestBbs& b) { remove_file(b, "DATA/SUBS.DAT"); },
         {"local"},
         {},
         {"Corvidex/QWK Error : Subs.dat File NOT FOUND. "}},
        {"no UART", [](const TestBbs&) {}, {}, {{"CORVIDEX_COM1", "none"}}, {port1, port2}},
        {"no work directory",
         [](const TestBbs& b) { fs::remove_all(b.file("TEMP")); },
         {"LOCAL"},
         {},
         {"Corvidex/QWK Error : Temp Directory NOT FOUND. "}},
        {"user record size of the other edition",
         [](const TestBbs& b) {
             // Whichever record size this edition uses, the other one is chosen, so the same case
             // works in both builds.
             uint16_t other = USER_RECORD_SIZE == 832 ? 700 : 832;
             // The field is a 16-bit word with its low byte first: 700 is 0x02BC and is stored as
             // BC 02, 832 is 0x0340 and is stored as 40 03.
             std::string word{static_cast<char>(other & 0xff), static_cast<char>(other >> 8)};
             test_support::patch_file(b.file("CONFIG.DAT"), config_dat::USER_RECORD_LENGTH, word);
         },
         {"LOCAL"},
         {},
         {"Corvidex/QWK Error : USER.LST Record Size Mismatch."}},
        {"user 0",
         [](const TestBbs&) {},
         {"LOCAL"},
         {},
         {"Corvidex/QWK Error : Invalid User Number."},
         "0\nN\n"},
        {"user beyond USER.LST",
         [](const TestBbs&) {},
         {"LOCAL"},
         {},
         {"Corvidex/QWK Error : Invalid User Number."},
         "99\nN\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        c.damage(bbs);
        // Taken after the damage, so that only changes made by the door itself count as
        // differences.
        auto before = test_support::snapshot_tree(bbs.root());
        auto run = run_door(bbs.root(), c.args, c.keys, c.env);
        EXPECT_EQ(run.exit_code, 0);
        // The banner and each message end in a newline, so the port case expects three lines in a
        // row.
        std::string expected = BANNER + "\n";
        for (const std::string& m : c.messages) expected += m + "\n";
        // Anything printed ahead of the banner is skipped; the exact comparison starts at the
        // banner.
        std::size_t at = run.output.find(BANNER);
        ASSERT_NE(at, std::string::npos) << run.output;
        std::string tail = run.output.substr(at);
        // The invalid user comes after the local prompts; the host failures right after the banner.
        if (c.messages[0].find("Invalid User") != std::string::npos) {
            // The prompts for the user number stand between banner and message here, so the
            // message is searched for instead of being expected at a fixed place.
            EXPECT_NE(tail.find(c.messages[0] + "\n"), std::string::npos) << tail;
            // The main menu's prompt must not appear: the run has to end at the refusal.
            EXPECT_EQ(tail.find("Select 1-6"), std::string::npos);
        } else {
            // The sysop's hint naming the setting to fix may follow on the local screen.
            EXPECT_EQ(tail.substr(0, expected.size()), expected) << tail;
            // Text after the expected lines is allowed unless it holds the program's name again,
            // which would mean a second error message or banner.
            EXPECT_EQ(tail.find("Corvidex/QWK", expected.size()), std::string::npos) << tail;
        }
        // An empty difference means that the two snapshots agree, so the refused run left the BBS
        // directory as it was.
        EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(bbs.root())), "");
    }
}

// The counterpart of the refusals above: the same missing files and absent port stop a remote run,
// but with LOCAL the door must get through its menu to the closing line. The keys give user number
// 2, answer the question that follows with N, and quit.
TEST(Startup, LocalModeNeedsNoSwapFilesNorPort) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    remove_file(bbs, "restore.wwv");
    remove_file(bbs, "stat.wwv");
    auto run = run_door(bbs.root(), {"LOCAL"}, "2\nN\nq", {{"CORVIDEX_COM1", "none"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.output.find("Returning to MY GREAT BBS ...."), std::string::npos) << run.output;
}

// Words match in any letter case, unknown ones are passed over, and a repeated word is announced
// once. Announcements follow the order in which the words first appear, as the last two rows show
// with the two modes swapped.
TEST(Startup, CommandLineWords) {
    static const struct {
        std::vector<const char*> args;
        int16_t local, no_write;
        const char* printed;
    } cases[] = {
        {{}, 0, 0, "\n"},
        {{"local"}, 1, 0, "\nLocal Mode...Keyboard Input Accepted.\n"},
        {{"NOWRITE", "Local"},
         1,
         1,
         "\nNowrite Mode...No Disk Writes.\nLocal Mode...Keyboard Input Accepted.\n"},
        {{"LOCAL", "nowrite", "LOCAL", "extra", "NoWrite"},
         1,
         1,
         "\nLocal Mode...Keyboard Input Accepted.\nNowrite Mode...No Disk Writes.\n"},
    };
    // One console serves all rows while each row is compared with its own text alone, so this
    // relies on shown() handing over only what was printed since the last call.
    door_test::LocalConsole screen;
    for (const auto& c : cases) {
        // Element 0 is the program name, as in main. No null pointer closes the array, so the
        // parser has to go by the count, and it must not write to the words, which are string
        // literals.
        std::vector<char*> argv{const_cast<char*>("corvidex")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        parse_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(door.local_mode, c.local);
        EXPECT_EQ(door.no_write, c.no_write);
        EXPECT_EQ(screen.shown(), c.printed);
    }
}

// The name is cut to eight characters, blanks become underscores and letter case is kept: "MY
// GREAT BBS" is cut to "MY GREAT" and gives MY_GREAT.QWK. An empty system name leaves the bare
// extension.
TEST(Startup, PacketName) {
    static const struct {
        const char* system_name;
        const char* packet;
    } cases[] = {
        {"MY GREAT BBS", "MY_GREAT.QWK"},
        {"THE HUB", "THE_HUB.QWK"},
        {"EIGHTCHR", "EIGHTCHR.QWK"},
        {"EightChrs and more", "EightChr.QWK"},
        {"A B", "A_B.QWK"},
        {"", ".QWK"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make_packet_name(c.system_name), c.packet) << c.system_name;
}

// The value is put in capitals and ends in exactly one backslash, added only if it is lacking.
// Forward slashes stay, so "/tmp/work" becomes "/TMP/WORK\".
TEST(Startup, WorkDirectoryFromEnvironment) {
    static const struct {
        const char* value;
        const char* dir;
    } cases[] = {
        {"d:\\qwkwork", "D:\\QWKWORK\\"},
        {"C:\\TEMP\\", "C:\\TEMP\\"},
        {"/tmp/work", "/TMP/WORK\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(work_dir_from_env(c.value), c.dir) << c.value;
}

// read_port_speed takes no argument and works on the global door, so the demo BBS is tied to that
// same object.
TEST(Startup, PortSpeedFromModemDat) {
    TestBbs bbs(door);
    ASSERT_TRUE(bbs.ok());
    read_port_speed();
    EXPECT_EQ(door.port_speed, 38400u);
    // Too short to hold the word: no speed.
    test_support::write_file(bbs.file("DATA/MODEM.DAT"), std::string(818, '\xff'));
    // The speed still holds 38400 from the first read, so the zero expected next shows that a
    // failed read clears the old value. The 0xFF filler would make a partly read word differ from
    // zero.
    read_port_speed();
    EXPECT_EQ(door.port_speed, 0u);
    fs::remove(bbs.file("DATA/MODEM.DAT"));
    read_port_speed();
    EXPECT_EQ(door.port_speed, 0u);
}

}  // namespace

namespace {

// CORVIDEX replaces CONFIG.DAT's work directory for the whole run (cleaned at entry and exit).
TEST(Startup, CorvidexVariableNamesTheWorkDirectory) {
    // A variable that is set takes over even when its directory is missing: neither directory is
    // cleaned then, with no return to TEMP. Only the empty value falls back to TEMP.
    static const struct {
        const char* name;
        const char* value;  // "@" stands for the BBS directory
        bool temp_cleaned, work_cleaned;
    } cases[] = {
        {"named directory", "@/qwkwork", false, true},
        {"with a backslash", "@/QWKWORK\\", false, true},
        {"missing directory", "@/nowhere", false, false},
        {"set but empty", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        // The directory is created in lower case, while the second row names it in capitals and
        // still expects it to be cleaned, so the door must find it regardless of letter case.
        fs::create_directory(bbs.file("qwkwork"));
        // The two old.dat files are markers: whichever one is gone after the run tells which
        // directory the door used for its work.
        test_support::write_file(bbs.file("TEMP/old.dat"), "x");
        test_support::write_file(bbs.file("qwkwork/old.dat"), "x");
        test_support::write_file(bbs.file("qwkwork/MY_GREAT.QWK"), "x");
        std::string value = c.value;
        // The BBS directory is known only once the demo exists, so "@" is replaced here. The empty
        // value is tested first and passed on as it is.
        if (!value.empty() && value[0] == '@') value = bbs.root() + value.substr(1);
        door_test::DoorSession run(bbs.root(), {"LOCAL"}, {{"CORVIDEX", value}});
        run.send("2\nN\nq");
        run.close_input();
        EXPECT_EQ(run.wait(), 0);
        EXPECT_NE(run.output.find("Returning to MY GREAT BBS"), std::string::npos) << run.output;
        EXPECT_EQ(test_support::file_exists(bbs.file("TEMP/old.dat")), !c.temp_cleaned);
        EXPECT_EQ(test_support::file_exists(bbs.file("qwkwork/old.dat")), !c.work_cleaned);
        // A finished packet outlasts the cleaning in every row, even where old.dat beside it is
        // removed.
        EXPECT_TRUE(test_support::file_exists(bbs.file("qwkwork/MY_GREAT.QWK")));
    }
}

}  // namespace

// A refusal on a remote line, with the caller's text and the sysop's text kept apart because they
// must arrive in different places.
struct StdioRefusal {
    const char* name;
    std::function<void(const TestBbs&)> damage;
    const char* caller_line;
    const char* cause;  // on the sysop's screen and in the log
    // The local screen left to the door's choice: stdout must not be it.
    bool default_screen = false;
};

// On a stdio line the caller hears the one-line message and nothing else (no banner, no path);
// the sysop's screen and the log say what to fix.
TEST(Startup, StdioCallerHearsOneLineTheSysopTheCause) {
    // The rows below keep a pointer into this string, so it has to outlive the table.
    const std::string invalid = "Corvidex/QWK Error : Invalid User Number.";
    const StdioRefusal cases[] = {
        {"no CONFIG.DAT", [](const TestBbs& b) { remove_file(b, "CONFIG.DAT"); },
         "Corvidex/QWK Error : Config.dat NOT FOUND. ",
         "cannot open CONFIG.DAT: No such file or directory", true},
        {"no chain.txt", [](const TestBbs& b) { remove_file(b, "chain.txt"); }, invalid.c_str(),
         "chain.txt cannot be read in "},
        {"chain.txt of 13 lines",
         [](const TestBbs& b) {
             EXPECT_TRUE(
                 test_support::write_file(b.file("chain.txt"), "1\r\n" + std::string(12, '\n')));
         },
         invalid.c_str(), "chain.txt is too short: it has 13 lines and lacks line 14"},
        {"chain.txt of 19 lines",
         [](const TestBbs& b) {
             EXPECT_TRUE(
                 test_support::write_file(b.file("chain.txt"), "1\r\n" + std::string(18, '\n')));
         },
         invalid.c_str(), "chain.txt is too short: it has 19 lines and lacks line 20"},
        {"user 0 in chain.txt", [](const TestBbs& b) { EXPECT_TRUE(b.write_chain(0, 1, "2400")); },
         invalid.c_str(), "chain.txt line 1 gives no user number above 0"},
        {"user beyond USER.LST",
         [](const TestBbs& b) { EXPECT_TRUE(b.write_chain(999, 1, "2400")); }, invalid.c_str(),
         "user 999 (from chain.txt) is beyond "},
    };
    for (const StdioRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        c.damage(bbs);
        const std::string screen = bbs.file("screen.txt");
        const std::string log = bbs.file("door.log");
        // The caller stays on line until the door is done, as a BBS keeps the connection.
        door_test::DoorSession run(
            bbs.root(), {},
            {{"CORVIDEX_COM1", "stdio"},
             {c.default_screen ? "-CORVIDEX_CONSOLE" : "CORVIDEX_CONSOLE", screen},
             {"CORVIDEX_LOG", log}});
        // A refusal still exits with code 0, so the text is the only sign of the failure.
        EXPECT_EQ(run.wait(), 0);
        // Equality, not a search: a banner or a hint that reached the caller's line would fail
        // here. This is also what proves, in the row without CORVIDEX_CONSOLE, that stdout was not
        // taken as the sysop's screen.
        EXPECT_EQ(run.output, std::string(c.caller_line) + "\r\n");
        // With the console variable unset the door is not told of screen.txt, so for that row the
        // log alone is checked for the cause.
        if (!c.default_screen) {
            EXPECT_NE(test_support::read_file(screen).find(c.cause), std::string::npos)
                << test_support::read_file(screen);
        }
        const std::string logged = test_support::read_file(log);
        EXPECT_NE(logged.find(c.cause), std::string::npos) << logged;
    }
}
