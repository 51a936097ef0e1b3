// SPDX-License-Identifier: Apache-2.0
// The door of one edition started on a BBS of the other: refused with its message before any
// host file is opened for writing, whichever way round.
#include <gtest/gtest.h>

#include <string>

#include "host/edition.h"
#include "tests/reliability/run_tool.h"
#include "tests/support/test_support.h"

namespace {

TEST(EditionGuard, TheOtherEditionsDoorRefusesThisBbsAndWritesNothing) {
    const std::string other = USER_RECORD_SIZE == 832 ? "corvidex32" : "corvidex64";
    for (const char* mode : {"LOCAL", "LOCAL NOWRITE"}) {
        SCOPED_TRACE(mode);
        test_support::TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        const auto before = test_support::snapshot_tree(bbs.root());
        std::vector<std::string> args{"LOCAL"};
        if (std::string(mode).find("NOWRITE") != std::string::npos) args.push_back("NOWRITE");
        const auto run =
            reliability::run_tool(reliability::built(other), args, bbs.root(), "2\nN\nQ");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.output.find("Corvidex/QWK Error : USER.LST Record Size Mismatch."),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Please Enter User Number:"), std::string::npos) << run.output;
        EXPECT_EQ(test_support::diff_trees(before, test_support::snapshot_tree(bbs.root())), "");
    }
}

TEST(EditionGuard, ThisEditionsDoorAcceptsItsOwnBbs) {
    test_support::TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    const std::string own = USER_RECORD_SIZE == 832 ? "corvidex64" : "corvidex32";
    const auto run =
        reliability::run_tool(reliability::built(own), {"LOCAL"}, bbs.root(), "2\nN\nQ");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.find("Record Size Mismatch"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Please Enter User Number:"), std::string::npos) << run.output;
}

}  // namespace
