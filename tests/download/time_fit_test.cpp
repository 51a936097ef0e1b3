// SPDX-License-Identifier: Apache-2.0
// A download cut to the caller's time left: a packet that would not go through at the caller's
// speed is built again smaller, only what it holds leaves the caller's new messages, and the rest
// comes with the next download.
#include "download/time_fit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "core/door_state.h"
#include "core/time_left.h"
#include "download/build_packet.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TestBbs;

std::string strip_ansi(const std::string& s) {
    return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), "");
}

// The count of the last "You have N new Messages" line, or -1.
int last_count(const std::string& shown) {
    static const std::regex re("You have ([0-9]+) new Messages to Download!");
    int n = -1;
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), re);
         it != std::sregex_iterator(); ++it)
        n = std::stoi((*it)[1]);
    return n;
}

// The demo caller with every sub selected, at 300 bps: the demo's 40 messages make a packet
// that takes minutes at that speed.
struct SlowCaller {
    TestBbs bbs;
    DoorState& door = bbs.state();
    door_test::LocalConsole screen{door};
    std::string packet;
    SlowCaller() {
        std::string path =
            std::string(CORVIDEX_BUILD_DIR) + "/compat:" + (getenv("PATH") ? getenv("PATH") : "");
        setenv("PATH", path.c_str(), 1);
        bbs.load_user(demo::CALLER_USER);
        door.ansi = 1;
        door.speed_text = "300";
        door.packet_name = demo::PACKET_NAME;
        door.port_speed = demo::PORT_SPEED;
        DoorUser& u = door.door_user;
        for (int s = 0; s < MAX_SUBS; ++s) u.set_qscan(s, 1);
        u.set_delete_email(1);
        u.set_protocol(1);
        u.set_compression(0);
        packet = bbs.file(std::string("TEMP/") + demo::PACKET_NAME);
        screen.shown();
        // Pauses stay short while building takes a small part of the time left.
        door_clock::set_time_scale(0.05);
    }
    std::string build() {
        build_packet(door, door.user_number, door.packet_name, door.start_dir, door.speed_text);
        return strip_ansi(screen.shown());
    }
};

// The demo's whole packet is about 7.7 KB; 140 seconds at 300 bps let about half of it through.
constexpr double HALF_THE_PACKET_S = 140;

TEST(TimeFit, PacketTooBigForTheTimeLeftIsCutAndTheRestStaysNew) {
    SlowCaller c;
    DoorState& door = c.door;
    start_time_left(HALF_THE_PACKET_S);
    const std::string shown = c.build();
    EXPECT_NE(shown.find("The Packet Would Not Reach You In Your Time Left On The BBS."),
              std::string::npos)
        << shown;
    // The rebuild's limit is not passed off as the sysop's.
    EXPECT_EQ(shown.find("Has Been Set By"), std::string::npos) << shown;
    const int sent = last_count(shown);
    EXPECT_GT(sent, 4) << shown;  // the four mails and some posts
    EXPECT_LT(sent, 40) << shown;
    EXPECT_LE(static_cast<int64_t>(read_file(c.packet).size()),
              transfer_budget_bytes(HALF_THE_PACKET_S, "300"));
    EXPECT_EQ(door.max_messages, 0);  // the sysop's limit is back

    // The pointers moved only past what was packed: the next download brings exactly the rest.
    start_time_left(-1);
    EXPECT_EQ(last_count(c.build()), 40 - sent);
}

TEST(TimeFit, TimeTooShortForAnyPacketSendsNothingAndMovesNothing) {
    SlowCaller c;
    DoorState& door = c.door;
    const UserFields before = door.user;
    start_time_left(5);
    const std::string shown = c.build();
    EXPECT_NE(shown.find("Your Time Left Is Too Short For This Packet. Nothing Was Sent,"),
              std::string::npos)
        << shown;
    EXPECT_FALSE(test_support::file_exists(c.packet));
    EXPECT_EQ(door.user, before);
    EXPECT_EQ(door.pending_user, before);
}

TEST(TimeFit, SwitchedOffTheWholePacketGoes) {
    SlowCaller c;
    DoorState& door = c.door;
    door.fit_to_time_left = false;
    start_time_left(HALF_THE_PACKET_S);
    const std::string shown = c.build();
    EXPECT_EQ(shown.find("Would Not Reach You"), std::string::npos);
    EXPECT_EQ(last_count(shown), 40);
}

TEST(TimeFit, EstimateTable) {
    static const struct {
        int posts, mail;
        int64_t bytes, budget;
        int limit;
        int before_posts = 0;
        int64_t before_bytes = 0;
    } CASES[] = {
        {36, 4, 8000, 4000, 16},  // half the messages, the mail among them
        {36, 4, 8000, 7990, 35},  // nearly fits: still one post fewer
        {36, 4, 8000, 700, 0},    // the mail alone takes the room
        {1, 4, 8000, 4000, 0},    // no post left to leave out
        {0, 4, 8000, 4000, 0},   {36, 0, 8000, 0, 0},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(
            fitted_post_limit(c.posts, c.mail, c.bytes, c.budget, c.before_posts, c.before_bytes),
            c.limit)
            << c.posts << " " << c.bytes << " " << c.budget;
    EXPECT_EQ(transfer_budget_bytes(100, "2400"), 21600);
    EXPECT_EQ(transfer_budget_bytes(100, "KB"), -1);
}

}  // namespace
