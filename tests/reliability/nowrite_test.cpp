// SPDX-License-Identifier: Apache-2.0
// NOWRITE proved byte for byte: a whole session (download, upload, configuration changes) in
// no-write mode leaves every host file as it was; only the door's own user file and the work
// directory may change.
#include <gtest/gtest.h>

#include <string>

#include "core/door_user_record.h"
#include "host/edition.h"
#include "tests/reliability/door_driver.h"
#include "tests/reliability/reply_packet.h"
#include "tests/reliability/run_tool.h"
#include "tests/support/test_support.h"

namespace {

// The tree without what the door may write in no-write mode: its work directory and its own
// user file.
test_support::TreeSnapshot host_files(const std::string& root) {
    test_support::TreeSnapshot all = test_support::snapshot_tree(root), host;
    for (const auto& [path, bytes] : all)
        if (path.rfind("TEMP", 0) != 0 && path != "corvidex.usr") host[path] = bytes;
    return host;
}

TEST(NoWrite, WholeLocalSessionLeavesEveryHostFileIdentical) {
    test_support::TestBbs bbs;
    ASSERT_TRUE(bbs.ok());
    ASSERT_TRUE(reliability::write_reply_packet(bbs.root(), reliability::small_replies()));
    const auto before = host_files(bbs.root());
    const std::string own = USER_RECORD_SIZE == 832 ? "corvidex64" : "corvidex32";
    reliability::DoorDriver door(reliability::built(own), {"NOWRITE", "LOCAL"}, bbs.root());
    ASSERT_TRUE(door.reach_menu()) << door.output;
    // Download, upload, then the configuration menu: new files, e-mail deletion, protocol 3,
    // compression 2; each key only once its prompt shows.
    const std::pair<const char*, const char*> steps[] = {
        {"1", "(Select 1-6 or Q to Quit)>"}, {"3", "(Select 1-6 or Q to Quit)>"},
        {"5", "(Select 1-5 or Q to Quit)>"}, {"2", "(Select 1-5 or Q to Quit)>"},
        {"3", "(Select 1-5 or Q to Quit)>"}, {"4", "(Select 1-8 or Q to Quit)>"},
        {"3", "(Select 1-8 or Q to Quit)>"}, {"Q", "(Select 1-5 or Q to Quit)>"},
        {"5", "(Select 1-4 or Q to Quit)>"}, {"2", "(Select 1-4 or Q to Quit)>"},
        {"Q", "(Select 1-5 or Q to Quit)>"}, {"Q", "(Select 1-6 or Q to Quit)>"},
    };
    for (const auto& [key, prompt] : steps) {
        door.send(key);
        ASSERT_TRUE(door.wait_for(prompt, std::chrono::seconds(120))) << "after " << key << "\n"
                                                                      << door.output;
    }
    door.send("Q");
    EXPECT_EQ(door.wait_exit(), 0);
    const std::string& out = door.output;
    EXPECT_NE(out.find("Nowrite Mode...No Disk Writes."), std::string::npos);
    // The session did its work: a packet was built and every reply counted as imported.
    EXPECT_NE(out.find("4 New Message(s) Imported"), std::string::npos) << out;
    EXPECT_NE(out.find("Returning to MY GREAT BBS"), std::string::npos) << out;
    EXPECT_EQ(out.find("User Interrupt"), std::string::npos) << out;
    EXPECT_EQ(test_support::diff_trees(before, host_files(bbs.root())), "");
    // The door's own file keeps the caller's settings, so the trial run goes on from them.
    const std::string usr = test_support::read_file(bbs.file("corvidex.usr"));
    ASSERT_EQ(usr.size(), DOOR_USER_SIZE);
    DoorUser mine;
    std::copy(usr.begin(), usr.end(), mine.bytes.begin());
    EXPECT_EQ(mine.scan_new_files(), 0);
    EXPECT_EQ(mine.delete_email(), 0);
    EXPECT_NE(mine.protocol(), 1);
    EXPECT_NE(mine.compression(), 0);
}

}  // namespace
