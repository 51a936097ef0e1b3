// SPDX-License-Identifier: Apache-2.0
// The sysop's local-screen messages that name the setting behind a failure: start-up refusals
// by running the program, and the program hints in-process against a demo BBS.
#include "session/setup_hints.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/door_state.h"
#include "host/edition.h"
#include "host/le_bytes.h"
#include "settings/protocol_choice.h"
#include "tests/core/door_process.h"
#include "tests/support/test_support.h"

namespace {

using door_test::DoorSession;
using test_support::TestBbs;

void set_config_text(const TestBbs& bbs, std::size_t offset, const std::string& text) {
    std::string field = text;
    field.resize(config_dat::DIR_LEN, '\0');
    ASSERT_TRUE(test_support::patch_file(bbs.file("CONFIG.DAT"), offset, field));
}

struct StartupCase {
    const char* what;
    std::size_t offset;  // CONFIG.DAT directory field to change
    const char* value;
    const char* drive_c;  // CORVIDEX_DRIVE_C, or nullptr for unset
    const char* caller_message;
    const char* hint;
};

// Directories the sysop got wrong: the caller's message stays, the local screen says what to fix.
const StartupCase STARTUP_CASES[] = {
    {"data dir on an unmapped drive", config_dat::DATA_DIR, "C:\\WWIV\\DATA\\", nullptr,
     "Corvidex/QWK Error : Modem.dat  NOT FOUND. ",
     "C:\\WWIV\\DATA\\: drive C: is not mapped; set CORVIDEX_DRIVE_C to the Linux directory of "
     "that drive"},
    {"drive mapped to nothing", config_dat::DATA_DIR, "C:\\WWIV\\DATA\\", "/nonexistent/corvidex",
     "Corvidex/QWK Error : Modem.dat  NOT FOUND. ",
     "drive C: is mapped to /nonexistent/corvidex, which is not a directory; correct "
     "CORVIDEX_DRIVE_C"},
    {"data dir missing on a mapped drive", config_dat::DATA_DIR, "C:\\NODATA\\", ".",
     "Corvidex/QWK Error : Modem.dat  NOT FOUND. ",
     "C:\\NODATA\\: no such directory (from C:\\); the data directory in CONFIG.DAT names it"},
    {"temp dir on an unmapped drive", config_dat::TEMP_DIR, "D:\\TEMP\\", nullptr,
     "Corvidex/QWK Error : Temp Directory NOT FOUND. ",
     "D:\\TEMP\\: drive D: is not mapped; set CORVIDEX_DRIVE_D to the Linux directory of that "
     "drive"},
};

TEST(SetupHints, StartupNamesTheSettingToFix) {
    for (const StartupCase& c : STARTUP_CASES) {
        SCOPED_TRACE(c.what);
        TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        set_config_text(bbs, c.offset, c.value);
        door_test::EnvList env = {{"-CORVIDEX_DRIVE_C", ""}, {"-CORVIDEX_DRIVE_D", ""}};
        if (c.drive_c)
            env.push_back(
                {"CORVIDEX_DRIVE_C", std::string(c.drive_c) == "." ? bbs.root() : c.drive_c});
        DoorSession door(bbs.root(), {"LOCAL"}, env);
        EXPECT_EQ(door.wait(), 0);
        std::size_t message = door.output.find(c.caller_message);
        ASSERT_NE(message, std::string::npos) << door.output;
        EXPECT_NE(door.output.find(c.hint, message), std::string::npos) << door.output;
    }
}

TEST(SetupHints, WrongEditionNamesTheOther) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    uint16_t other = USER_RECORD_SIZE == 832 ? 700 : 832;
    std::string length{static_cast<char>(other & 0xFF), static_cast<char>(other >> 8)};
    ASSERT_TRUE(
        test_support::patch_file(bbs.file("CONFIG.DAT"), config_dat::USER_RECORD_LENGTH, length));
    DoorSession door(bbs.root(), {"LOCAL"});
    EXPECT_EQ(door.wait(), 0);
    EXPECT_NE(
        door.output.find(std::string("; run corvidex") + (other == 832 ? "64" : "32") + " instead"),
        std::string::npos)
        << door.output;
}

// On a stdio line the hint goes to the local screen only; the caller gets the message alone.
TEST(SetupHints, CallerNeverSeesTheHint) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    set_config_text(bbs, config_dat::TEMP_DIR, "NOTEMP\\");
    std::string screen = bbs.file("screen.txt");
    ASSERT_TRUE(test_support::write_file(screen, ""));
    // The caller stays on line: a hang-up now would drop the carrier before the message.
    DoorSession door(bbs.root(), {}, {{"CORVIDEX_COM1", "stdio"}, {"CORVIDEX_CONSOLE", screen}});
    EXPECT_EQ(door.wait(), 0);
    EXPECT_NE(door.output.find("Corvidex/QWK Error : Temp Directory NOT FOUND. "),
              std::string::npos);
    EXPECT_EQ(door.output.find("NOTEMP"), std::string::npos) << door.output;
    EXPECT_NE(test_support::read_file(screen).find("NOTEMP\\: no such directory"),
              std::string::npos)
        << test_support::read_file(screen);
}

TEST(SetupHints, UnreachableDirectoriesWarnedAtStart) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    set_config_text(bbs, config_dat::MSGS_DIR, "M:\\MSGS\\");
    DoorSession door(bbs.root(), {"LOCAL"},
                     {{"-CORVIDEX_DRIVE_M", ""}, {"CORVIDEX", bbs.root() + "/NOWORK"}});
    door.send("2\rY\rQ");
    door.close_input();
    EXPECT_EQ(door.wait(), 0);
    EXPECT_NE(door.output.find("M:\\MSGS\\: drive M: is not mapped; set CORVIDEX_DRIVE_M"),
              std::string::npos)
        << door.output;
    EXPECT_NE(door.output.find(
                  "NOWORK\\: no such directory; the CORVIDEX variable names the work directory"),
              std::string::npos)
        << door.output;
    EXPECT_NE(door.output.find("(Select 1-6 or Q to Quit)>"),
              std::string::npos);  // the door goes on
}

// A NEXTERN.DAT record: description, receive and send commands.
std::string nextern_record(const std::string& name, const std::string& receive,
                           const std::string& send) {
    std::string r(nextern_dat::RECORD_SIZE, '\0');
    r.replace(nextern_dat::DESCRIPTION, name.size(), name);
    r.replace(nextern_dat::RECEIVE_COMMAND, receive.size(), receive);
    r.replace(nextern_dat::SEND_COMMAND, send.size(), send);
    return r;
}

struct ProgramCase {
    int compression, protocol;
    const char* command;
    const char* hint;  // "" when the program is found
};

// The demo's archivers: 1 ZIP "pkzip -a %1 %2" / "pkunzip -o %1 %2", 2 ARJ "arj a" / "arj e".
const ProgramCase PROGRAM_CASES[] = {
    {0, 1, "C:\\BBS\\pkzip -a MY_GREAT.QWK *.*",
     "pkzip: not found on PATH; the add command of archiver 1 (ZIP) in CONFIG.DAT names it "
     "(put the adapters' directory first on PATH)"},
    {0, 1, "/bbs\\pkunzip -o MY_GREAT.REP *.*",
     "pkunzip: not found on PATH; the extract command of archiver 1 (ZIP) in CONFIG.DAT names it"},
    {1, 1, "arj a MY_GREAT.QWK *.*",
     "arj: not found on PATH; the add and extract commands of archiver 2 (ARJ)"},
    {0, 2, "dsz port 01 speed 38400 sb MY_GREAT.QWK",
     "dsz: not found on PATH; XMODEM and YMODEM run dsz"},
    {0, 3, "sz -b MY_GREAT.QWK",
     "sz: not found on PATH; protocol 3 (ZMODEM, record 1 of NEXTERN.DAT) names it (install it, or "
     "name it there"},
    {0, 1, "sh -c true", ""},
};

TEST(SetupHints, MissingProgramNamesItsCommand) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    ASSERT_TRUE(test_support::write_file(bbs.file("DATA/NEXTERN.DAT"),
                                         nextern_record("Zmodem", "rz -b", "sz -b %3")));
    // A PATH with sh alone: the machine's own arj and sz must not be found.
    test_support::TempDir bin;
    ASSERT_EQ(symlink("/bin/sh", bin.file("sh").c_str()), 0);
    setenv("PATH", (bin.path() + ":/nonexistent").c_str(), 1);
    for (const ProgramCase& c : PROGRAM_CASES) {
        SCOPED_TRACE(c.command);
        door.door_user.set_compression(static_cast<int16_t>(c.compression));
        door.door_user.set_protocol(static_cast<int16_t>(c.protocol));
        std::string hint = missing_program_hint(door, c.command);
        if (*c.hint == '\0') {
            EXPECT_EQ(hint, "");
        } else {
            EXPECT_EQ(hint.rfind(c.hint, 0), 0u) << hint;
        }
    }
}

}  // namespace

namespace {

// A download with the adapters off PATH: the caller gets the packet warning, the sysop's screen
// (stdout in local mode) names the archiver entry that names pkzip.
TEST(SetupHints, DownloadWithoutTheAdaptersNamesTheArchiver) {
    TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    DoorSession door(bbs.root(), {"LOCAL"}, {{"PATH", "/nonexistent"}});
    ASSERT_TRUE(door.read_until("Please Enter User Number:")) << door.output;
    door.send("2\r");
    ASSERT_TRUE(door.read_until("(Y/N)")) << door.output;
    door.send("Y\r");
    // The new caller's welcome pages, each waiting for a key.
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(door.read_until("Press Any Key To Continue....")) << door.output;
        door.send(" ");
    }
    ASSERT_TRUE(door.read_until("(Select 1-6 or Q to Quit)>")) << door.output;
    door.send("1");
    ASSERT_TRUE(door.read_until(
        "pkzip: not found on PATH; the add command of archiver 1 (ZIP) in CONFIG.DAT "
        "names it (put the adapters' directory first on PATH)"))
        << door.output;
    ASSERT_TRUE(door.read_until("Corvidex Cannot Create Mail Packet. This is Due")) << door.output;
    ASSERT_TRUE(door.read_until("(Select 1-6 or Q to Quit)>")) << door.output;
    door.send("Q");
    EXPECT_EQ(door.wait(), 0);
}

}  // namespace
