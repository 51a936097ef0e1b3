// SPDX-License-Identifier: Apache-2.0
// The demo BBS builder and its command line: files of the right sizes and contents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/host_records.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "tests/support/test_support.h"

using namespace test_support;

namespace {

// Runs mkbbs with `args`; the exit code, stderr in `err`.
int run_mkbbs(const std::string& args, std::string& err, const TempDir& scratch) {
    // std::system hands back no output, so the shell sends stderr to a scratch file that is read
    // once the command has ended.
    std::string err_file = scratch.file("mkbbs.err");
    std::string cmd = std::string(CORVIDEX_BUILD_DIR) + "/mkbbs " + args + " 2>" + err_file;
    int rc = std::system(cmd.c_str());
    err = read_file(err_file);
    // std::system returns a wait status, not the exit code. A run that did not exit normally, such
    // as one ended by a signal, gives -1, which matches no code expected here.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Counts line ends, not lines: "a\r\nb" gives 1, as the last piece has no ending. Stepping on by 2
// passes the pair just found.
int count_crlf_lines(const std::string& text) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++n;
    return n;
}

}  // namespace

TEST(DemoBbs, MkbbsWritesFilesOfTheRightSizes) {
    // The argument given to mkbbs and the user record length it must lead to. The empty argument
    // covers the default, whose length is written out as 832.
    struct Edition {
        const char* arg;
        std::size_t record;
    } const editions[] = {{"--edition 64", user_lst::RECORD_SIZE_64},
                          {"--edition 32", user_lst::RECORD_SIZE_32},
                          {"", 832}};
    for (const Edition& e : editions) {
        // Adds the edition's argument to the report of a failure inside the loop.
        SCOPED_TRACE(e.arg);
        TempDir dir;
        std::string err;
        ASSERT_EQ(run_mkbbs(std::string(e.arg) + " " + dir.file("bbs"), err, dir), 0) << err;
        auto at = [&](const char* rel) { return read_file(dir.file(std::string("bbs/") + rel)); };

        std::string config = at("CONFIG.DAT");
        // This must stop the test on a wrong size, because the copy below writes as many bytes as
        // were read into a buffer of fixed size.
        ASSERT_EQ(config.size(), config_dat::SIZE);
        HostConfig hc;
        std::copy(config.begin(), config.end(), hc.bytes.begin());
        EXPECT_EQ(hc.user_record_length(), e.record);
        EXPECT_EQ(hc.system_name(), "MY GREAT BBS");
        EXPECT_EQ(hc.data_dir(), "DATA\\");
        EXPECT_EQ(hc.archiver_add(0), "pkzip -a %1 %2");
        EXPECT_EQ(hc.archiver_extract(1), "arj e -y %1 %2");
        EXPECT_EQ(hc.archiver_extension(2), "");
        // Level 255 has the ability and level 50, the demo caller's, does not, so the table cannot
        // simply be filled with one value.
        EXPECT_EQ(hc.ability(255) & config_dat::ABILITY_SEE_ANONYMOUS,
                  config_dat::ABILITY_SEE_ANONYMOUS);
        EXPECT_EQ(hc.ability(50) & config_dat::ABILITY_SEE_ANONYMOUS, 0u);

        std::string users = at("DATA/USER.LST");
        // The file has one record more than there are users: record 0 is not counted as a user,
        // and user n starts at n times the record length.
        ASSERT_EQ(users.size(), e.record * (demo::USER_COUNT + 1));
        // The length 9 is passed so that the comparison includes the zero byte after the eight
        // letters of the name; without it the string would end before that byte.
        EXPECT_EQ(users.substr(e.record * demo::CALLER_USER, 9), std::string("JOHN DOE\0", 9));
        // Without the cast, a platform with signed char would read the byte 255 as -1.
        EXPECT_EQ(static_cast<uint8_t>(users[e.record * demo::SYSOP_USER + user_lst::SL]), 255);

        EXPECT_EQ(at("DATA/SUBS.DAT").size() % subs_dat::RECORD_SIZE, 0u);
        std::string modem = at("DATA/MODEM.DAT");
        // Makes sure that the file reaches its minimum size before the port speed is read from
        // inside it.
        ASSERT_GE(modem.size(), modem_dat::MIN_SIZE);
        EXPECT_EQ(le::get16(reinterpret_cast<const uint8_t*>(modem.data()), modem_dat::PORT_SPEED),
                  38400);
        EXPECT_GE(at("DATA/STATUS.DAT").size(), status_dat::SIZE);
        EXPECT_EQ(count_crlf_lines(at("corvidex.cfg")), 19);
        EXPECT_GE(count_crlf_lines(at("chain.txt")), 20);
        EXPECT_TRUE(file_exists(dir.file("bbs/restore.wwv")));
        EXPECT_TRUE(file_exists(dir.file("bbs/stat.wwv")));
    }
}

TEST(DemoBbs, MkbbsRefusesBadArguments) {
    // In order: no target, an edition that does not exist, an option without its value, an unknown
    // option, and two targets. Each must end with exit code 2 and the usage text on stderr.
    const char* bad[] = {"", "--edition 33 x", "--edition", "--bogus x", "a b"};
    for (const char* args : bad) {
        TempDir dir;
        std::string err;
        EXPECT_EQ(run_mkbbs(args, err, dir), 2) << args;
        EXPECT_NE(err.find("usage: mkbbs"), std::string::npos) << args;
    }
}

TEST(DemoBbs, SubsCoverEveryKind) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    std::vector<SubBoard> subs;
    ASSERT_EQ(read_subs(door, subs), demo::SUB_COUNT);
    EXPECT_NE(subs[demo::SUB_ANSI_ONLY].anony() & ANONY_ANSI_ONLY, 0);
    EXPECT_NE(subs[demo::SUB_NET_VALIDATE].anony() & ANONY_NET_VALIDATION, 0);
    // The access checks below judge the user held in door, so a caller has to be loaded first;
    // loading LOW_USER later replaces him for the last check.
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    // The demo caller (level 50, letters A and C) against the subs kept by level and letter.
    EXPECT_TRUE(may_read_sub(door, subs[demo::SUB_GENERAL]));
    EXPECT_TRUE(may_read_sub(door, subs[demo::SUB_ACCESS_C]));
    EXPECT_FALSE(may_read_sub(door, subs[demo::SUB_ACCESS_E]));
    EXPECT_FALSE(may_read_sub(door, subs[demo::SUB_HIGH_LEVEL]));
    ASSERT_EQ(bbs.load_user(demo::LOW_USER), 0);
    EXPECT_FALSE(may_read_sub(door, subs[demo::SUB_ADULT]));
    for (const SubBoard& s : subs) EXPECT_EQ(s.storage_type(), 2);
}

TEST(DemoBbs, ChainFileNamesTheDemoCaller) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    int16_t user = 0;
    std::string speed;
    // Nothing is loaded by hand here: this one call has to fill the two output arguments and also
    // the user, the ANSI flag and the host configuration in door.
    read_chain_info(door, user, speed);
    EXPECT_EQ(user, demo::CALLER_USER);
    EXPECT_EQ(door.ansi, 1);
    EXPECT_EQ(speed, "38400");
    EXPECT_EQ(door.user.name, "JOHN DOE");
    EXPECT_EQ(door.host_config.user_record_length(), USER_RECORD_SIZE);
}
