// The shared whole-file reader and the write-beside-and-rename helper, on a temporary directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/dos_fs.h"

namespace {

class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/filehelpers-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        const std::string cmd = "rm -rf '" + dir_ + "'";
        (void)system(cmd.c_str());
    }
    std::string put(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir_;
};

TEST_F(FileHelpers, ReadWholeTakesAtMostTheCapFromTheStart) {
    const std::string path = put("LIST.TXT", "0123456789");
    std::string out;
    ASSERT_TRUE(dos::read_whole_file(path, out));
    EXPECT_EQ(out, "0123456789");
    ASSERT_TRUE(dos::read_whole_file(path, out, 4));
    EXPECT_EQ(out, "0123");

    dos::File f;
    ASSERT_TRUE(f.open(path, dos::OpenMode::read_only));
    ASSERT_TRUE(f.seek(7));  // the position a caller left does not matter
    ASSERT_TRUE(dos::read_whole(f, out));
    EXPECT_EQ(out, "0123456789");

    ASSERT_TRUE(dos::read_whole_file(put("EMPTY.TXT", ""), out));
    EXPECT_EQ(out, "");
}

// Something that opens but cannot be read is a failure, never an empty file.
TEST_F(FileHelpers, ReadWholeTellsAnUnreadableFileFromAnEmptyOne) {
    std::string out = "left over";
    EXPECT_FALSE(dos::read_whole_file(dir_ + "/NOPE.TXT", out));
    EXPECT_EQ(out, "");
    dos::File closed;
    out = "left over";
    EXPECT_FALSE(dos::read_whole(closed, out));
    EXPECT_EQ(out, "");
    char c;
    EXPECT_EQ(dos::read_fully(closed, &c, 1), -1);
}

}  // namespace
