// SPDX-License-Identifier: Apache-2.0
// The upload screen and the receive step as the caller sees them, colours and frame included.
#include "upload/reply_packet.h"

#include <gtest/gtest.h>

#include <string>

#include "core/door_state.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"

namespace {

std::string frame_line(char left, char right) {
    return std::string(1, left) + std::string(76, '\xC4') + right + "\n";
}

std::string box_row(const char* colour, const std::string& text) {
    return std::string("\x1b[37m\xB3") + colour + text + "\x1b[37m\xB3\n";
}

TEST(UploadScreen, BoxesThenTheReceiveStepInTheirColours) {
    door_test::LocalConsole console;
    test_support::TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    door.local_mode = 1;
    door.ansi = 1;
    console.set_ansi(true);
    ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    door.speed_text = "KB";
    console.shown();
    EXPECT_TRUE(show_upload_screen(door, 1, "My_Great.REP", door.speed_text));

    const char* blue = "\x1b[34m";
    const std::string expected =
        "\x1b[37m" + frame_line('\xDA', '\xBF') +
        box_row(blue,
                "                  Upload Messages through Corvidex/QWK                      ") +
        frame_line('\xC0', '\xD9') + "\x1b[37m" + frame_line('\xDA', '\xBF') +
        box_row(blue,
                "      All Private Responses Will Be Imported As Personal E-Mail, All Other  ") +
        box_row(blue,
                "   Messages Will Be Treated As Public Posts. All Private Responses Will Be  ") +
        box_row(blue,
                "       Skipped Unless They Are In The Standard WWIV E-Mail TO Format:       ") +
        box_row("\x1b[36m",
                "  #xxx or  #xxx@yyyy  Where xxx = User Number/ yyyy = Network Node Number   ") +
        frame_line('\xC0', '\xD9') +
        "\x1b[33mXMODEM Transfer\n"
        "\x1b[34mReady To Receive Upload Mail Packet: \x1b[31mMy_Great.REP\n"
        "\x1b[36m> Beginning File Transmission, ^X to abort.\n"
        "\nCurrent User Name = JOHN DOE\n"
        "\x1b[0m";
    // The colour is reset before the local screen is cleared, however the console clears it.
    const std::string shown = console.shown();
    EXPECT_EQ(shown.rfind("\x1b[0m", 0), 0u);
    EXPECT_EQ(shown.substr(shown.find("\x1b[37m")), expected);
}

}  // namespace
