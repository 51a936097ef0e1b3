// SPDX-License-Identifier: Apache-2.0
// corvidex.cfg as corvset loads and saves it, and as the door then reads it.
#include "config/corvset_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "config/door_config.h"
#include "platform/dos_fs.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory made current for one test.
class ConfigDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvset-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(dos::set_current_dir(dir_), 0);
    }
    void TearDown() override {
        (void)chdir("/");
        fs::remove_all(dir_);
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void spit(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string dir_;
};

std::string lines(std::initializer_list<const char*> texts) {
    std::string out;
    for (const char* t : texts) out += std::string(t) + "\r\n";
    return out;
}

struct ParseCase {
    const char* what;
    std::string bytes;
    int line;
    std::string expected;
};

TEST(CorvsetParse, LinesInFileOrder) {
    const std::string long_line(300, 'x');
    const ParseCase cases[] = {
        {"CR LF line", "Here\r\n100\r\n", 1, "100"},
        {"LF line", "Here\n100\n", 1, "100"},
        {"last line without an end", "Here\r\n100", 1, "100"},
        {"missing line is empty", "Here\r\n", 5, ""},
        {"empty file", "", 0, ""},
        {"a lone CR inside stays", "a\rb\r\n", 0, "a\rb"},
        {"long line cut to 255", long_line + "\r\n2\r\n", 0, std::string(255, 'x')},
        {"the rest of a long line is dropped, not a new line", long_line + "\r\n2\r\n", 1, "2"},
        {"high CP437 bytes kept", "\xC9\xCD\xBB\r\n", 0, "\xC9\xCD\xBB"},
        // A DOS editor's end-of-file mark: the door stops reading there, so it must not be
        // loaded (and saved back) as a value that hides the lines after it.
        {"^Z ends the file", "Here\r\n5\r\n\x1a", 2, ""},
        {"^Z ends the line it is in",
         "Here\r\n5\x1a"
         "9\r\n",
         1, "5"},
        {"news file is line 19", lines({"", "", "", "", "", "", "", "", "",         "",
                                        "", "", "", "", "", "", "", "", "NEWS.TXT", "extra"}),
         18, "NEWS.TXT"},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(parse_config(c.bytes).line(c.line), c.expected) << c.what;
}

TEST(CorvsetParse, FieldsByLine) {
    std::string bytes;
    for (int i = 1; i <= 19; ++i) bytes += "v" + std::to_string(i) + "\r\n";
    CorvsetValues v = parse_config(bytes);
    EXPECT_EQ(v.location, "v1");
    EXPECT_EQ(v.message_limits[0], "v2");
    EXPECT_EQ(v.message_limits[6], "v8");
    EXPECT_EQ(v.bulletins[0], "v9");
    EXPECT_EQ(v.bulletins[9], "v18");
    EXPECT_EQ(v.news_file, "v19");
    EXPECT_EQ(format_config(v), bytes);
}

TEST(CorvsetFormat, NineteenLinesEachEndingInCrLf) {
    std::string empty;
    for (int i = 0; i < 19; ++i) empty += "\r\n";
    EXPECT_EQ(format_config(CorvsetValues{}), empty);
    CorvsetValues v;
    v.message_limits[2] = "abc";
    v.location = std::string(40, 'L');  // longer than its field: kept whole
    std::string out = format_config(v);
    EXPECT_EQ(out.substr(0, 42), std::string(40, 'L') + "\r\n");
    EXPECT_NE(out.find("\r\nabc\r\n"), std::string::npos);
}

TEST_F(ConfigDir, MissingFileLoadsEmpty) {
    CorvsetValues v;
    v.location = "stale";
    std::string why;
    EXPECT_EQ(load_config(v, why), 0);
    EXPECT_EQ(format_config(v), format_config(CorvsetValues{}));
}

TEST_F(ConfigDir, SaveThenLoadAnyLetterCase) {
    spit(dir_ + "/corvidex.cfg", "old\r\n");
    chmod((dir_ + "/corvidex.cfg").c_str(), 0640);
    CorvsetValues v;
    v.location = "Springfield, IL";
    v.message_limits[0] = "100";
    v.bulletins[3] = "C:\\WWIV\\GFILES\\BLT4.TXT";
    std::string why;
    ASSERT_EQ(save_config(v, why), 0) << why;
    // The existing spelling is kept and no second file appears.
    ASSERT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
    EXPECT_EQ(slurp(dir_ + "/corvidex.cfg"), format_config(v));
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/corvidex.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    CorvsetValues back;
    ASSERT_EQ(load_config(back, why), 1) << why;
    EXPECT_EQ(format_config(back), format_config(v));
}

TEST_F(ConfigDir, NewFileTakesTheProgramsSpelling) {
    std::string why;
    ASSERT_EQ(save_config(CorvsetValues{}, why), 0) << why;
    EXPECT_TRUE(fs::exists(dir_ + "/Corvidex.CFG"));
}

TEST_F(ConfigDir, ReadErrorNamesFileAndReason) {
    fs::create_directory(dir_ + "/Corvidex.CFG");
    CorvsetValues v;
    std::string why;
    EXPECT_EQ(load_config(v, why), -1);
    EXPECT_NE(why.find(dir_ + "/Corvidex.CFG"), std::string::npos) << why;
    EXPECT_NE(why.find("Is a directory"), std::string::npos) << why;
}

TEST_F(ConfigDir, FailedSaveKeepsTheOldFile) {
    const std::string old = lines({"old location", "100"});
    spit(dir_ + "/Corvidex.CFG", old);
    dos::fail_nth_write(1);
    CorvsetValues v;
    v.location = "new";
    std::string why;
    EXPECT_EQ(save_config(v, why), -1);
    dos::fail_nth_write(0);
    EXPECT_NE(why.find("Corvidex.CFG"), std::string::npos) << why;
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_EQ(slurp(dir_ + "/Corvidex.CFG"), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

// What corvset writes is what the door reads: the limits as typed, text read as no limit.
TEST_F(ConfigDir, DoorReadsWhatCorvsetWrote) {
    CorvsetValues v;
    v.location = "Springfield, IL";
    v.message_limits = {"100", "1200", "abc", "", "250 max", "32767", "7"};
    v.bulletins[0] = dir_ + "/blt1.txt  the first bulletin";
    v.news_file = dir_ + "/news.txt";
    std::string why;
    ASSERT_EQ(save_config(v, why), 0) << why;

    struct Speed {
        const char* text;
        int16_t limit;
    };
    const Speed speeds[] = {{"300", 100},   {"1200", 1200},   {"2400", 0},  {"9600", 0},
                            {"14400", 250}, {"19200", 32767}, {"38400", 7}, {"KB", 0}};
    for (const Speed& s : speeds) EXPECT_EQ(read_max_messages(s.text), s.limit) << s.text;

    DoorConfig door;
    ASSERT_EQ(read_door_config(door), 0);
    EXPECT_EQ(door.location, "Springfield, IL\n");
    EXPECT_EQ(door.bulletins[0], dir_ + "/blt1.txt");
    EXPECT_EQ(door.news_file, dir_ + "/news.txt");
}

// Values saved as typed, with a note on each the door will read otherwise than the sysop may
// expect: limits that are no plain number, bulletin and news files that are not there.
TEST(CorvsetFile, ValueWarningsNameWhatTheDoorMakesOfIt) {
    char templ[] = "/tmp/corvset-warn-XXXXXX";
    const std::string dir = mkdtemp(templ);
    ASSERT_EQ(dos::set_current_dir(dir), 0);
    std::FILE* f = std::fopen((dir + "/BULL1.TXT").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    CorvsetValues v;
    v.location = "Anytown";
    v.message_limits = {"100", "", "abc", "250 max", "40000", "32767", "7"};
    v.bulletins[0] = "BULL1.TXT  the first";
    v.bulletins[1] = "MISSING.TXT";
    v.news_file = "NEWS.TXT";
    const std::vector<std::string> warnings = value_warnings(v);
    const std::vector<std::string> expected = {
        "the 2400 bps limit \"abc\" is not a number: the door reads it as no limit",
        "the 9600 bps limit \"250 max\" is not a number: the door reads it as 250",
        "the 14400 bps limit \"40000\" is larger than 32767: the door reads it as 32767",
        "bulletin 2 MISSING.TXT: no such file here; the door leaves it out of every packet",
        "the news file NEWS.TXT: no such file here; the door leaves it out of every packet",
    };
    EXPECT_EQ(warnings, expected);
    v.location = std::string("Any\x01town");
    EXPECT_EQ(value_warnings(v).front(), "line 1 holds control bytes: the door ignores it");
    std::remove((dir + "/BULL1.TXT").c_str());
    rmdir(dir.c_str());
}

// The setting lines after the news file: written only once set, read by the door.
TEST_F(ConfigDir, SettingLinesFromTheCommandLineReachTheDoor) {
    CorvsetValues v;
    v.news_file = "news.txt";
    std::string why;
    ASSERT_EQ(save_config(v, why), 0) << why;
    DoorConfig door;
    ASSERT_EQ(read_door_config(door), 0);
    EXPECT_TRUE(door.qwke);  // on when never set
    EXPECT_EQ(door.keep_days, DEFAULT_KEEP_DAYS);

    static const struct {
        const char* name;
        const char* value;
        int rc;
    } CASES[] = {{"qwke", "off", 0},   {"KEEP", "30", 0},  {"QWKE", "maybe", -1}, {"KEEP", "0", -1},
                 {"KEEP", "4000", -1}, {"KEEP", "-5", -1}, {"COLOUR", "red", -1}};
    for (const auto& c : CASES)
        EXPECT_EQ(apply_setting(v, c.name, c.value, why), c.rc) << c.name << c.value;
    ASSERT_EQ(save_config(v, why), 0) << why;
    const std::string bytes = slurp(dir_ + "/Corvidex.CFG");
    EXPECT_EQ(bytes.substr(bytes.size() - 19), "news.txt\r\nOFF\r\n30\r\n");
    ASSERT_EQ(read_door_config(door), 0);
    EXPECT_FALSE(door.qwke);
    EXPECT_EQ(door.keep_days, 30);
    EXPECT_EQ(door.news_file, "news.txt");
    CorvsetValues back;
    ASSERT_EQ(load_config(back, why), 1);
    EXPECT_EQ(format_config(back), bytes);
}

// LOG names the log's place for the door: a file name, syslog or none.
TEST_F(ConfigDir, TheLogSettingReachesTheDoor) {
    CorvsetValues v;
    std::string why;
    static const struct {
        const char* value;
        int rc;
        const char* stored;
    } CASES[] = {{"node1.log", 0, "node1.log"},
                 {"SYSLOG", 0, "syslog"},
                 {"None", 0, "none"},
                 {"two words", -1, ""},
                 {"", -1, ""},
                 {"bad\x01byte", -1, ""}};
    for (const auto& c : CASES) {
        v.log.clear();
        EXPECT_EQ(apply_setting(v, "log", c.value, why), c.rc) << c.value;
        EXPECT_EQ(v.log, c.stored) << c.value;
    }
    ASSERT_EQ(apply_setting(v, "LOG", "/var/log/corvidex.log", why), 0);
    ASSERT_EQ(save_config(v, why), 0) << why;
    DoorConfig door;
    ASSERT_EQ(read_door_config(door), 0);
    EXPECT_EQ(door.log, "/var/log/corvidex.log");
    EXPECT_TRUE(door.qwke);
}

TEST(DoorConfigSettings, QwkeAndKeepDaysLines) {
    for (const char* off : {"N", "no", "OFF", "0", "  off  "})
        EXPECT_FALSE(qwke_setting(off)) << off;
    for (const char* on : {"", "Y", "ON", "yes please"}) EXPECT_TRUE(qwke_setting(on)) << on;
    EXPECT_EQ(keep_days_setting(""), 90);
    EXPECT_EQ(keep_days_setting("0"), 90);
    EXPECT_EQ(keep_days_setting("abc"), 90);
    EXPECT_EQ(keep_days_setting("14 days"), 14);
    EXPECT_EQ(keep_days_setting("99999"), 3650);
}

}  // namespace

// CHARSET and TIMEFIT reach the door; a file that never had them reads as cp437 with the fit on.
TEST_F(ConfigDir, CharsetAndTimeFitReachTheDoor) {
    CorvsetValues v;
    std::string why;
    ASSERT_EQ(save_config(v, why), 0) << why;
    DoorConfig door;
    ASSERT_EQ(read_door_config(door), 0);
    EXPECT_EQ(door.charset, "cp437");
    EXPECT_TRUE(door.time_fit);

    static const struct {
        const char* name;
        const char* value;
        int rc;
        const char* charset;  // what the door then reads
        bool time_fit;
    } CASES[] = {
        {"charset", "utf8", 0, "utf8", true},     {"CHARSET", "UTF-8", 0, "utf8", true},
        {"Charset", "AUTO", 0, "auto", true},     {"CHARSET", "cp437", 0, "cp437", true},
        {"CHARSET", "latin1", -1, "cp437", true}, {"TIMEFIT", "off", 0, "cp437", false},
        {"timefit", "ON", 0, "cp437", true},      {"TIMEFIT", "maybe", -1, "cp437", true},
    };
    for (const auto& c : CASES) {
        CorvsetValues w;
        EXPECT_EQ(apply_setting(w, c.name, c.value, why), c.rc) << c.name << " " << c.value;
        ASSERT_EQ(save_config(w, why), 0) << why;
        ASSERT_EQ(read_door_config(door), 0);
        EXPECT_EQ(door.charset, c.charset) << c.name << " " << c.value;
        EXPECT_EQ(door.time_fit, c.time_fit) << c.name << " " << c.value;
        EXPECT_TRUE(door.qwke);  // the lines before stay at their defaults
        EXPECT_EQ(door.keep_days, DEFAULT_KEEP_DAYS);
    }
    // Written after the log line, with the lines between left empty.
    CorvsetValues w;
    ASSERT_EQ(apply_setting(w, "TIMEFIT", "OFF", why), 0);
    EXPECT_EQ(format_config(w).substr(19 * 2), "\r\n\r\n\r\n\r\nOFF\r\n");
}
