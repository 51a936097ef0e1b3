// SPDX-License-Identifier: Apache-2.0
// The shared whole-file reader and the write-beside-and-rename helper, on a temporary directory.
#include <errno.h>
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

std::string slurp(const std::string& path) {
    std::string out;
    return dos::read_whole_file(path, out) ? out : "(unreadable)";
}

// Through a link: the file it leads to is replaced, keeps its permission bits, and the link stays.
TEST_F(FileHelpers, WriteBesideFollowsALinkAndKeepsTheBits) {
    const std::string real = put("kept.cfg", "old");
    ASSERT_EQ(chmod(real.c_str(), 0604), 0);
    const std::string link = dir_ + "/Corvidex.CFG";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    std::string path = link;
    int err = -1;
    ASSERT_EQ(dos::write_beside_and_rename(path, "new", err), dos::ReplaceStep::done);
    EXPECT_EQ(path, real);
    EXPECT_EQ(slurp(link), "new");
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_FALSE(dos::file_exists(real + ".tmp"));
}

// What may not be replaced is refused with the reason, and nothing is left beside it.
TEST_F(FileHelpers, RenameOverRefusesADirectoryAndAnUnfollowedLink) {
    std::string dir = dir_ + "/Corvidex.CFG";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    int err = 0;
    EXPECT_EQ(dos::write_beside_and_rename(dir, "new", err), dos::ReplaceStep::rename);
    EXPECT_EQ(err, EISDIR);
    EXPECT_FALSE(dos::file_exists(dir + ".tmp"));

    const std::string src = put("NEW.TMP", "new");
    const std::string target = put("target", "old");
    const std::string link = dir_ + "/USER.LST";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    errno = 0;
    EXPECT_EQ(dos::rename_over(src, link, true), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(slurp(src), "new");
}

}  // namespace
