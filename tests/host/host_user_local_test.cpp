// SPDX-License-Identifier: Apache-2.0
// The caller's answers at the local keyboard: user number and ANSI choice on the console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/host_user.h"
#include "platform/console.h"
#include "tests/support/test_support.h"

using namespace test_support;

namespace {

struct LocalAnswerCase {
    const char* keys;
    int16_t user;
    int16_t ansi;
};

const LocalAnswerCase LOCAL_ANSWERS[] = {
    {"2\ny\n", 2, 1}, {"2\nY\n", 2, 1}, {"2\nyes\n", 2, 0}, {"1\nn\n", 1, 0}, {"0\ny\n", 0, 1},
};

}  // namespace

TEST(HostUser, ReadChainInfoLocalAsksOnTheConsole) {
    for (const LocalAnswerCase& c : LOCAL_ANSWERS) {
        SCOPED_TRACE(c.keys);
        TestBbs bbs;
        DoorState& door = bbs.state();
        ASSERT_TRUE(bbs.ok());
        std::remove(bbs.file("chain.txt").c_str());  // local mode never reads it
        door.local_mode = 1;
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        ASSERT_GT(write(in[1], c.keys, strlen(c.keys)), 0);
        close(in[1]);
        console::set_input_fd(in[0]);
        console::set_output_fd(out[1]);
        int16_t user = -1;
        std::string speed;
        read_chain_info(door, user, speed);
        close(out[1]);
        std::string shown;
        char buf[512];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            shown.append(buf, static_cast<std::size_t>(n));
        close(out[0]);
        close(in[0]);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(door.ansi, c.ansi);
        EXPECT_EQ(speed, "KB");
        EXPECT_NE(shown.find("Please Enter User Number:"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Do You Have Local ANSI ? (Y/N)"), std::string::npos) << shown;
    }
}
