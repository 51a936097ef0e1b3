// SPDX-License-Identifier: Apache-2.0
// CONTROL.DAT and DOOR.ID as bytes, for a small BBS whose subs the caller may partly read.
#include "download/control_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "core/door_state.h"
#include "host/message_base.h"
#include "platform/dos_fs.h"
#include "tests/support/test_support.h"

namespace {

using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;

TEST(ControlFiles, ShortNames) {
    static const struct {
        const char* name;
        const char* short_name;
    } CASES[] = {
        {"General Talk", "GeneralTal"},
        {"Chit Chat", "Chit Chat"},
        {"A B C D E F G", "ABCDEFG"},
        {"ABCDEFGHIJ", "ABCDEFGHIJ"},
        {"ABCDE FGHI", "ABCDEFGHI"},
        {"  Leading blanks", "Leadingbla"},
        {"", ""},
    };
    for (const auto& c : CASES) EXPECT_EQ(conference_short_name(c.name), c.short_name) << c.name;
}

TEST(ControlFiles, DateLine) {
    std::tm t{};
    t.tm_year = 101, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 7, t.tm_min = 8, t.tm_sec = 9;
    EXPECT_EQ(control_date_line(t), "03-05-2001,07:08:09");
    t.tm_year = 92, t.tm_mon = 3, t.tm_mday = 17, t.tm_hour = 21, t.tm_min = 5, t.tm_sec = 9;
    EXPECT_EQ(control_date_line(t), "04-17-1992,21:05:09");
}

// Subs 0 to 4; the caller (level 50, age 30, letter A, ANSI) may read 0, 2 and 4.
class ControlDatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::create_directories(root.file("bbs/data"));
        fs::create_directories(root.file("work"));
        uint8_t* cfg = door.host_config.bytes.data();
        le::put_text(cfg, config_dat::DATA_DIR, config_dat::DIR_LEN, root.file("bbs/data/"));
        le::put_text(cfg, config_dat::TEMP_DIR, config_dat::DIR_LEN, root.file("work/"));
        le::put_text(cfg, config_dat::SYSTEM_NAME, config_dat::SYSTEM_NAME_LEN, "MY GREAT BBS");
        le::put_text(cfg, config_dat::SYSTEM_PHONE, config_dat::SYSTEM_PHONE_LEN, "555-123-4567");
        le::put_text(cfg, config_dat::SYSOP_NAME, config_dat::SYSOP_NAME_LEN, "JOHN SYSOP");
        door.user.name = "JANE CALLER";
        door.user.sl = 50;
        door.user.age = 30;
        door.user.board_access = 0x0001;
        door.ansi = 1;

        add_sub("General Talk", 10, 18, 0, 0);                     // 0
        add_sub("Hidden Sub", 200, 0, 0, 0);                       // 1: level too low
        add_sub("Chit Chat", 50, 30, 0, 0);                        // 2: level and age just enough
        add_sub("Letters", 10, 0, 0x0010, 0);                      // 3: needs letter E
        add_sub("A B C D E F G", 10, 0, 0x0003, ANONY_ANSI_ONLY);  // 4
        write_subs();

        std::tm t{};
        t.tm_year = 101, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 7, t.tm_min = 8, t.tm_sec = 9,
        t.tm_isdst = -1;
        when = std::mktime(&t);
    }

    void add_sub(const char* name, uint8_t read_sl, uint8_t min_age, uint16_t access,
                 uint8_t anony) {
        SubBoard s;
        s.set_name(name);
        s.set_file_name("SUB" + std::to_string(subs.size()));
        s.set_read_sl(read_sl);
        s.set_min_age(min_age);
        s.set_required_access(access);
        s.set_anony(anony);
        subs.push_back(s);
    }
    void write_subs() {
        std::string bytes;
        for (const SubBoard& s : subs)
            bytes.append(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size());
        test_support::write_file(root.file("bbs/data/SUBS.DAT"), bytes);
    }

    int write(const std::string& location, bool mail, const std::string& packet = "MY_GREAT.QWK") {
        return write_control_dat(door, location, packet, mail, when);
    }
    std::string control_dat() const { return read_file(root.file("work/control.dat")); }

    static std::string expected(const std::string& location, const std::string& bbs_id,
                                const std::string& list) {
        return "MY GREAT BBS\r\n" + location + "\r\n555-123-4567\r\nJOHN SYSOP, SYSOP\r\n00042," +
               bbs_id + "\r\n03-05-2001,07:08:09\r\nJANE CALLER\r\n\r\n0\r\n0\r\n" + list +
               "HELLO\r\nBBSNEWS\r\nGOODBYE\r\n";
    }

    TempDir root;
    std::vector<SubBoard> subs;
    std::time_t when = 0;
    DoorState door;
};

TEST_F(ControlDatTest, ConferenceList) {
    static const struct {
        const char* what;
        int16_t ansi;
        uint8_t age;
        bool mail;
        const char* list;
    } CASES[] = {
        {"three readable subs keep their numbers", 1, 30, false,
         "2\r\n0\r\nGeneralTal\r\n2\r\nChit Chat\r\n4\r\nABCDEFG\r\n"},
        {"ANSI-only sub left out without ANSI", 0, 30, false,
         "1\r\n0\r\nGeneralTal\r\n2\r\nChit Chat\r\n"},
        {"mail with sub 0 listed adds nothing", 1, 30, true,
         "2\r\n0\r\nGeneralTal\r\n2\r\nChit Chat\r\n4\r\nABCDEFG\r\n"},
        {"too young for subs 0 and 2", 1, 17, false, "0\r\n4\r\nABCDEFG\r\n"},
        {"mail keeps conference 0 when sub 0 is not readable", 1, 17, true,
         "1\r\n0\r\nE-Mail\r\n4\r\nABCDEFG\r\n"},
        {"no readable sub at all", 0, 17, false, "-1\r\n"},
        {"only the mail conference", 0, 17, true, "0\r\n0\r\nE-Mail\r\n"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        door.ansi = c.ansi;
        door.user.age = c.age;
        ASSERT_EQ(write("Anytown, USA\n", c.mail), 0);
        EXPECT_EQ(control_dat(), expected("Anytown, USA", "MY_GREAT", c.list));
    }
}

TEST_F(ControlDatTest, LocationAndBbsId) {
    static const struct {
        const char* location;
        const char* packet;
        const char* line2;
        const char* bbs_id;
    } CASES[] = {
        {LOCATION_MISSING, "MY_GREAT.QWK", " ", "MY_GREAT"},
        {"empty\n", "MY_GREAT.QWK", "empty", "MY_GREAT"},  // a sysop's own "empty" is a location
        {"\n", "NODOT", "", "NODOT"},
        {"Anytown", "A.B.QWK", "Anytown", "A"},
    };
    const std::string list = "2\r\n0\r\nGeneralTal\r\n2\r\nChit Chat\r\n4\r\nABCDEFG\r\n";
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.location);
        ASSERT_EQ(write(c.location, false, c.packet), 0);
        EXPECT_EQ(control_dat(), expected(c.line2, c.bbs_id, list));
    }
}

TEST_F(ControlDatTest, ListsTheSubsOfThisEditionOnly) {
    subs.clear();
    for (int i = 0; i < 70; ++i) add_sub(("Sub number " + std::to_string(i)).c_str(), 0, 0, 0, 0);
    write_subs();
    ASSERT_EQ(write(LOCATION_MISSING, false), 0);
    std::string list = std::to_string(MAX_SUBS - 1) + "\r\n";
    for (int i = 0; i < MAX_SUBS; ++i)
        list +=
            std::to_string(i) + "\r\n" + ("Subnumber" + std::to_string(i)).substr(0, 10) + "\r\n";
    EXPECT_EQ(control_dat(), expected(" ", "MY_GREAT", list));
}

TEST_F(ControlDatTest, WorkDirectoryIsLeftCurrentAndDoorIdLandsThere) {
    ASSERT_EQ(write(LOCATION_MISSING, false), 0);
    ASSERT_EQ(write_door_id(door), 0);
    EXPECT_EQ(read_file(root.file("work/door.id")),
              "DOOR = Corvidex\r\nVERSION = 4.1\r\nSYSTEM = WWIV BBS\r\nCONTROLNAME = Corvidex\r\n"
              "CONTROLTYPE = ADD\r\nCONTROLTYPE = DROP\r\nCONTROLTYPE = RESET\r\nRECEIPT\r\n");
    EXPECT_FALSE(file_exists(root.file("bbs/door.id")));
}

TEST_F(ControlDatTest, MissingWorkDirectoryWritesNothingElsewhere) {
    le::put_text(door.host_config.bytes.data(), config_dat::TEMP_DIR, config_dat::DIR_LEN,
                 root.file("gone/"));
    auto before = test_support::snapshot_tree(root.path());
    EXPECT_EQ(write(LOCATION_MISSING, false), -1);
    EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(root.path())), "");
}

TEST_F(ControlDatTest, ToreaderListsEveryConferenceOfControlDat) {
    le::put16(
        door.host_config.bytes.data(),
        config_dat::SL_LIMITS + 50 * config_dat::SL_LIMITS_SIZE + config_dat::SL_POSTS_PER_DAY, 20);
    subs[2].set_post_sl(60);  // readable at level 50, but no posting there
    write_subs();
    for (int i = 0; i < MAX_SUBS; ++i) door.door_user.set_qscan(i, 1);
    door.door_user.set_qscan(4, 0);
    static const struct {
        const char* what;
        uint8_t age;
        bool mail;
        const char* lines;
    } CASES[] = {
        {"in the q-scan or not, may post or not", 30, false,
         "AREA 0 a\r\nAREA 2 aR\r\nAREA 4 -\r\n"},
        {"the mail conference is private only", 17, true, "AREA 0 P\r\nAREA 4 -\r\n"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        door.user.age = c.age;
        ASSERT_EQ(write("Anytown, USA\n", c.mail), 0);
        ASSERT_EQ(write_toreader_ext(door, c.mail), 0);
        EXPECT_EQ(read_file(root.file("work/toreader.ext")), c.lines);
        // The same conferences as CONTROL.DAT, in its order.
        const std::string control = control_dat();
        for (const char* number : {"0", "2", "4"}) {
            const bool listed =
                control.find("\r\n" + std::string(number) + "\r\n") != std::string::npos;
            EXPECT_EQ(listed,
                      std::string(c.lines).find("AREA " + std::string(number)) != std::string::npos)
                << number;
        }
    }
}

TEST(ControlFiles, ToreaderFlags) {
    SubBoard sub;
    EXPECT_EQ(toreader_area_flags(&sub, true, true), "a");
    EXPECT_EQ(toreader_area_flags(&sub, true, false), "aR");
    EXPECT_EQ(toreader_area_flags(&sub, false, false), "R");
    EXPECT_EQ(toreader_area_flags(&sub, false, true), "-");  // never an empty word
    EXPECT_EQ(toreader_area_flags(nullptr, false, false), "P");
}

}  // namespace
