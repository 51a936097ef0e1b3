// SPDX-License-Identifier: Apache-2.0
// mkbbs's writers and the checker name every file from the BBS directory's absolute path: run
// from anywhere, with the BBS named absolutely or relative to where they stand, they reach the
// same files and leave the current directory as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tools/bbscheck/bbs_check.h"
#include "tools/mkbbs/demo_bbs.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory, removed with all it holds. Each test is a process of its own (CTest), so
// its changes of directory reach no other test.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char name[] = "/tmp/corvidex-tools-XXXXXX";
        if (::mkdtemp(name)) path = name;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

TEST(DemoBbs, MkbbsWritesARelativeDirectoryWithoutEnteringIt) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    fs::current_path(scratch.path);
    ASSERT_EQ(write_demo_bbs("bbs", DemoOptions{}), 0);
    EXPECT_EQ(fs::current_path(), fs::path(scratch.path));
    EXPECT_TRUE(fs::exists(scratch.path + "/bbs/CONFIG.DAT"));
    EXPECT_TRUE(fs::exists(scratch.path + "/bbs/DATA/SUBS.DAT"));
    // The writers' journal lies in the BBS, not wherever the writer stood.
    EXPECT_TRUE(fs::exists(scratch.path + "/bbs/CORVIDEX.JNL"));
}

TEST(Bbscheck, ChecksFromAnyDirectoryWithoutEnteringTheBbs) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string bbs = scratch.path + "/bbs";
    ASSERT_EQ(write_demo_bbs(bbs, DemoOptions{}), 0);
    // CONFIG.DAT names DATA\ and MSGS\ relative to the BBS: from any other directory they
    // would name files that are not there.
    const struct {
        std::string stand_in, name;
    } cases[] = {{"/", bbs}, {scratch.path, "bbs"}, {bbs + "/DATA", ".."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stand_in + " " + c.name);
        fs::current_path(c.stand_in);
        CheckReport report;
        EXPECT_EQ(check_bbs(c.name, report), CHECK_CLEAN) << report.unreadable;
        EXPECT_EQ(report.subs, demo::SUB_COUNT);
        EXPECT_GT(report.posts, 0);
        EXPECT_EQ(fs::current_path(), fs::path(c.stand_in));
    }
}

}  // namespace
