// SPDX-License-Identifier: Apache-2.0
// Faults the fuzzers found in the DOS path layer: a zero byte inside a path, and wildcard
// patterns of many stars.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dos_fs.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::string_literals;

// The system calls would see these paths cut at the zero byte ("C:\..", "..", "C:\DATA\..\..")
// and so leave the drive; the resolver must refuse them instead of matching a name.
TEST(DosPathFaults, ZeroByteInsideAPathResolvesToNothing) {
    test_support::TempDir root;
    ASSERT_EQ(system(("mkdir -p " + root.path() + "/DATA").c_str()), 0);
    setenv("CORVIDEX_DRIVE_C", root.path().c_str(), 1);
    ASSERT_EQ(dos::set_current_dir("C:\\DATA"), 0);
    const std::string paths[] = {"C:\\..\0x"s, "..\0\0\0\0002."s, "C:\\DATA\\..\\..\0\\x"s,
                                 "USER.LST\0"s};
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        EXPECT_EQ(dos::resolve(p), "");
        EXPECT_EQ(dos::resolve(p, true), "");
        EXPECT_NE(dos::set_current_dir(p), 0);
        dos::File f;
        EXPECT_FALSE(f.open(p, dos::OpenMode::create));
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), root.path() + "/DATA");
}

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(DosPathFaults, ManyStarsMatchAsFewDo) {
    const std::string stars(60, '*');
    const std::string long_name(200, 'a');
    const MatchCase cases[] = {
        {"*a*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"*a*a*a*a*a*a*a*a*a*a*a*a*a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
        {"blt*.*", "BLT-0.X", true},
        {"out?.*", "OUT.NDX", true},
        {"a?c", "abbc", false},
        {"*b?", "ab", true},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(dos::wildcard_match(c.pattern, c.name), c.matches);
    }
    EXPECT_TRUE(dos::wildcard_match(stars + "." + stars, long_name));
    EXPECT_FALSE(
        dos::wildcard_match(stars + "b" + stars + "c" + stars, long_name + "b" + long_name));
}

}  // namespace
