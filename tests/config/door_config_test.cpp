// SPDX-License-Identifier: Apache-2.0
// corvidex.cfg reading: the message limit per speed and the packet builder's fields.
#include "config/door_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_fs.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory made current, holding corvidex.cfg when given its text.
class CfgDir {
  public:
    CfgDir() {
        char templ[] = "/tmp/corvidex-cfg-XXXXXX";
        path_ = mkdtemp(templ);
        dos::set_current_dir(path_);
    }
    ~CfgDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    void write(const std::string& text, const std::string& name = "corvidex.cfg") const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << text;
    }

  private:
    std::string path_;
};

// 19 lines as corvset writes them, CR LF.
std::string full_file() {
    const char* lines[] = {"Anytown, ST",
                           "100",
                           "200",
                           "250 for slow modems",
                           "",
                           "500",
                           "600",
                           "700",
                           "GFILES\\BULLET1.TXT  first bulletin",
                           "",
                           "  GFILES\\BULLET3.TXT",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "GFILES\\BULLET10.TXT",
                           "GFILES\\BBSNEWS.TXT old news"};
    std::string text;
    for (const char* l : lines) text += std::string(l) + "\r\n";
    return text;
}

struct LimitCase {
    const char* speed;
    int16_t expected;
};

TEST(DoorConfig, MessageLimitPerSpeed) {
    CfgDir dir;
    dir.write(full_file());
    static const LimitCase cases[] = {
        {"KB", 0},  // the local keyboard has no limit, even with line 2 holding 100
        {"300", 100},   {"1200", 200},  {"2400", 250},                 // leading digits only
        {"9600", 0},                                                   // empty line
        {"14400", 500}, {"19200", 600}, {"38400", 700}, {"57600", 0},  // not a known speed
        {"2400 ", 0},                                                  // compared exactly
        {"", 0},
    };
    for (const LimitCase& c : cases) EXPECT_EQ(read_max_messages(c.speed), c.expected) << c.speed;
}

struct FileCase {
    const char* name;
    std::string text;
    const char* speed;
    int16_t expected;
};

TEST(DoorConfig, MessageLimitFromOddFiles) {
    static const FileCase cases[] = {
        {"three lines only", "Here\r\n1\r\n2\r\n", "9600", 0},
        {"last line without line end", "Here\r\n1\r\n2\r\n3", "2400", 3},
        {"LF line ends", "Here\n11\n22\n", "1200", 22},
        {"no leading digits", "Here\r\nabc 12\r\n", "300", 0},
        {"above the 16-bit range", "Here\r\n99999\r\n", "300", 32767},
        {"^Z ends the file",
         "Here\r\n5\r\n\x1a"
         "9\r\n",
         "1200", 0},
        // A hand-edited long first line is cut, not split into two lines.
        {"long location", std::string(120, 'x') + "\r\n42\r\n", "300", 42},
    };
    for (const FileCase& c : cases) {
        CfgDir dir;
        dir.write(c.text);
        EXPECT_EQ(read_max_messages(c.speed), c.expected) << c.name;
    }
}

TEST(DoorConfig, MissingFileMeansNoLimitAndNoExtras) {
    CfgDir dir;
    EXPECT_EQ(read_max_messages("300"), 0);
    DoorConfig cfg;
    cfg.bulletins[0] = "stale";
    EXPECT_EQ(read_door_config(cfg), -1);
    EXPECT_FALSE(cfg.opened);
    EXPECT_EQ(cfg.location, LOCATION_MISSING);
    EXPECT_EQ(cfg.bulletins[0], "");
    EXPECT_EQ(cfg.news_file, "");
}

TEST(DoorConfig, PacketBuilderFields) {
    CfgDir dir;
    // The configuration program spells the name its own way; names carry no case.
    dir.write(full_file(), "Corvidex.CFG");
    DoorConfig cfg;
    ASSERT_EQ(read_door_config(cfg), 0);
    EXPECT_TRUE(cfg.opened);
    EXPECT_EQ(cfg.location, "Anytown, ST\n");
    EXPECT_EQ(cfg.message_limits[2], 250);
    EXPECT_EQ(cfg.message_limits[3], 0);
    EXPECT_EQ(cfg.bulletins[0], "GFILES\\BULLET1.TXT");
    EXPECT_EQ(cfg.bulletins[1], "");
    EXPECT_EQ(cfg.bulletins[2], "GFILES\\BULLET3.TXT");
    EXPECT_EQ(cfg.bulletins[9], "GFILES\\BULLET10.TXT");
    EXPECT_EQ(cfg.news_file, "GFILES\\BBSNEWS.TXT");
}

TEST(DoorConfig, ShortFileKeepsWhatItHas) {
    CfgDir dir;
    dir.write("Somewhere\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\nB0.TXT\r\nB1.TXT");
    DoorConfig cfg;
    ASSERT_EQ(read_door_config(cfg), 0);
    EXPECT_EQ(cfg.bulletins[0], "B0.TXT");
    EXPECT_EQ(cfg.bulletins[1], "B1.TXT");
    EXPECT_EQ(cfg.bulletins[2], "");
    EXPECT_EQ(cfg.news_file, "");
}

TEST(DoorConfig, LocationAlwaysEndsInOneLineEnd) {
    static const struct {
        std::string text;
        std::string location;
    } cases[] = {
        {"Only line", "Only line\n"},
        {"", "\n"},
        {std::string(100, 'y') + "\r\n", std::string(DOOR_CONFIG_LINE_MAX, 'y') + "\n"},
    };
    for (const auto& c : cases) {
        CfgDir dir;
        dir.write(c.text);
        DoorConfig cfg;
        ASSERT_EQ(read_door_config(cfg), 0);
        EXPECT_EQ(cfg.location, c.location);
    }
}

// Lines with control bytes would carry them into CONTROL.DAT or a file name: each is refused by
// number and reads as empty, the other lines keep their values; CP437 letters pass.
TEST(DoorConfig, LinesWithControlBytesAreRefusedByNumber) {
    static const struct {
        const char* name;
        std::string line1, line3, line9;
        std::vector<int> refused;
    } cases[] = {
        {"clean, CP437 and a tab", "K\x94ln, \xb3 Germany", "200\t", "B.TXT", {}},
        {"a NUL in the location", std::string("Any\0town", 8), "200", "B.TXT", {1}},
        {"an escape in a limit", "Anytown", "200\x1b[2J", "B.TXT", {3}},
        {"DEL in a bulletin path", "Anytown", "200", "B\x7f.TXT", {9}},
        {"several", "\x01\x02", "\x03", "\x04", {1, 3, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CfgDir dir;
        std::string text = c.line1 + "\r\n100\r\n" + c.line3 + "\r\n";
        for (int i = 4; i <= 8; ++i) text += "\r\n";
        text += c.line9 + "\r\n";
        dir.write(text);
        DoorConfig cfg;
        ASSERT_EQ(read_door_config(cfg), 0);
        EXPECT_EQ(cfg.refused_lines, c.refused);
        auto refused = [&](int n) {
            return std::find(c.refused.begin(), c.refused.end(), n) != c.refused.end();
        };
        EXPECT_EQ(cfg.location, refused(1) ? "\n" : c.line1 + "\n");
        EXPECT_EQ(cfg.message_limits[0], 100);
        EXPECT_EQ(cfg.message_limits[1], refused(3) ? 0 : 200);
        EXPECT_EQ(read_max_messages("1200"), refused(3) ? 0 : 200);
        EXPECT_EQ(cfg.bulletins[0], refused(9) ? "" : c.line9);
        const std::string said = door_config_refusal(cfg);
        if (c.refused.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(
                said.find(c.refused.size() == 1 ? "line " + std::to_string(c.refused[0]) + " holds"
                                                : "lines 1, 3, 9 hold"),
                std::string::npos)
                << said;
        }
    }
}

// A file of random bytes (corvidex.cfg overwritten by something else) gives nothing binary.
TEST(DoorConfig, RandomBytesGiveNoControlBytes) {
    CfgDir dir;
    std::string junk;
    unsigned x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245u + 12345u;
        junk.push_back(static_cast<char>(x >> 16));
    }
    dir.write(junk);
    DoorConfig cfg;
    ASSERT_EQ(read_door_config(cfg), 0);
    EXPECT_FALSE(cfg.refused_lines.empty());
    EXPECT_TRUE(door_config_line_ok(cfg.location.substr(0, cfg.location.size() - 1)))
        << cfg.location;
    for (const std::string& b : cfg.bulletins) EXPECT_TRUE(door_config_line_ok(b)) << b;
    EXPECT_TRUE(door_config_line_ok(cfg.news_file));
}

}  // namespace
