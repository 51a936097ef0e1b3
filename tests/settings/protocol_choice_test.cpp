// SPDX-License-Identifier: Apache-2.0
// Protocol and archiver names, transfer templates from NEXTERN.DAT, and the two selection menus.
#include "settings/protocol_choice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/door_state.h"
#include "settings/protocol_menu.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_protocols.h"

namespace {

using test_support::TestBbs;

// A NEXTERN.DAT record with the given fields and a pattern in the host's other fields.
std::string nextern_record(const std::string& description, const std::string& receive,
                           const std::string& send) {
    std::string r(512, '\x33');
    auto field = [&](std::size_t at, const std::string& text) {
        std::string f(81, '\0');
        f.replace(0, std::min<std::size_t>(text.size(), 81), text.substr(0, 81));
        r.replace(at, 81, f);
    };
    field(0, description);
    field(81, receive);
    field(162, send);
    return r;
}

class ProtocolChoice : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(bbs.ok()); }
    void write_nextern(const std::string& bytes) {
        ASSERT_TRUE(test_support::write_file(bbs.file("DATA/NEXTERN.DAT"), bytes));
    }
    TestBbs bbs;
    DoorState& door = bbs.state();
};

struct NameCase {
    int protocol;
    const char* want;
};

TEST_F(ProtocolChoice, NamesFromTheDemoList) {
    static const NameCase cases[] = {
        {1, "XMODEM"}, {2, "YMODEM"}, {3, "ZMODEM (LRZSZ)"}, {4, "XMODEM-1K (LRZSZ)"},
        {5, "NONE"},   {8, "NONE"},   {0, "NONE"},           {-3, "NONE"}};
    for (const NameCase& c : cases) {
        // The data directory is relative to the start directory, whatever is current.
        std::filesystem::current_path(bbs.file("TEMP"));
        EXPECT_EQ(protocol_name(door, c.protocol), c.want) << c.protocol;
    }
}

TEST_F(ProtocolChoice, NamesWithoutOrWithAShortList) {
    std::filesystem::remove(bbs.file("DATA/NEXTERN.DAT"));
    for (int n = 3; n <= 8; ++n) EXPECT_EQ(protocol_name(door, n), "NONE") << n;
    EXPECT_EQ(protocol_name(door, 1), "XMODEM");

    // 80 characters of description are all kept (the menus cut them); a second record cut
    // short still counts when its read returns anything.
    const std::string long_name(80, 'k');
    write_nextern(nextern_record(long_name, "r", "s") +
                  nextern_record("short one", "rz", "sz %3").substr(0, 300));
    EXPECT_EQ(protocol_name(door, 3), std::string(80, 'K'));
    EXPECT_EQ(protocol_name(door, 4), "SHORT ONE");
    EXPECT_EQ(protocol_name(door, 5), "NONE");
}

struct TemplateCase {
    int protocol;
    TransferDirection direction;
    bool exists;
    const char* templ;
    const char* name;
};

TEST_F(ProtocolChoice, TransferTemplates) {
    static const TemplateCase cases[] = {
        {1, TransferDirection::SEND, true, "dsz port %2 speed %1 sx %3", "XMODEM"},
        {1, TransferDirection::RECEIVE, true, "dsz port %2 speed %1 rc %3", "XMODEM"},
        {2, TransferDirection::SEND, true, "dsz port %2 speed %1 sb %3", "YMODEM"},
        {2, TransferDirection::RECEIVE, true, "dsz port %2 speed %1 rb %3", "YMODEM"},
        {3, TransferDirection::SEND, true, "sz %3", "ZMODEM (LRZSZ)"},
        {3, TransferDirection::RECEIVE, true, "rz", "ZMODEM (LRZSZ)"},
        {4, TransferDirection::SEND, true, "sx -k %3", "XMODEM-1K (LRZSZ)"},
        {4, TransferDirection::RECEIVE, true, "rx -c %3", "XMODEM-1K (LRZSZ)"},
        {5, TransferDirection::SEND, false, "", ""},
        {0, TransferDirection::RECEIVE, false, "", ""},
    };
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.protocol);
        std::string templ = "unset", name = "unset";
        ASSERT_EQ(transfer_template(door, c.protocol, c.direction, templ, name), c.exists);
        if (!c.exists) continue;
        EXPECT_EQ(templ, c.templ);
        EXPECT_EQ(name, c.name);
    }
    std::filesystem::remove(bbs.file("DATA/NEXTERN.DAT"));
    std::string templ, name;
    EXPECT_FALSE(transfer_template(door, 3, TransferDirection::SEND, templ, name));
    EXPECT_TRUE(transfer_template(door, 2, TransferDirection::SEND, templ, name));
}

TEST_F(ProtocolChoice, DemoListIsWhatTheDemoHeaderSays) {
    std::string file = test_support::read_file(bbs.file("DATA/NEXTERN.DAT"));
    ASSERT_EQ(file.size(), 512u * demo::EXTERNAL_PROTOCOL_COUNT);
    EXPECT_EQ(std::string(file.c_str() + 162), demo::ZMODEM_SEND);
    EXPECT_EQ(std::string(file.c_str() + 512 + 81), demo::XMODEM_1K_RECEIVE);
}

struct ArchiverCase {
    int index;
    const char* extension;  // written into entry `index` first (nullptr: left as the demo has it)
    const char* want;
};

TEST_F(ProtocolChoice, ArchiverDisplayNames) {
    static const ArchiverCase cases[] = {
        {0, nullptr, "ZIP                 "},
        {1, nullptr, "ARJ                 "},
        {2, nullptr, "NONE"},  // empty entry
        {2, "zip", "ZIP                 "},
        {3, "Z", "NONE"},
        {3, "ab", "NONE"},
        {3, "lzh", "LZH                 "},
        {3, " ab", "NONE"},
        {4, nullptr, "NONE"},
        {-1, nullptr, "NONE"},
    };
    for (const ArchiverCase& c : cases) {
        SCOPED_TRACE(c.index);
        if (c.extension != nullptr)
            le::put_text(door.host_config.bytes.data(),
                         config_dat::ARCHIVERS + c.index * config_dat::ARCHIVER_SIZE,
                         config_dat::ARC_EXTENSION_LEN, c.extension);
        EXPECT_EQ(archiver_display_name(door, c.index), c.want);
    }
}

class SelectionMenus : public ProtocolChoice {
  protected:
    void SetUp() override {
        ProtocolChoice::SetUp();
        door.ansi = 0;
        screen.set_ansi(false);
        door.door_user.set_protocol(1);
        door.door_user.set_compression(0);
    }
    std::string run(void (*menu)(DoorState&), const std::string& keys) {
        screen.type(keys);
        screen.end_keys();
        menu(door);
        return screen.shown();
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
            ++n;
        return n;
    }
    door_test::LocalConsole screen{door};
};

TEST_F(SelectionMenus, ProtocolMenuStaysUntilQuitAndAcceptsMissingProtocols) {
    std::string shown = run(protocol_menu,
                            "39"
                            "5q");
    EXPECT_EQ(door.door_user.protocol(), 5);  // stored although NEXTERN.DAT has no fifth entry
    EXPECT_EQ(count(shown, "Corvidex/QWK External Protocol Selection Menu"), 4);
    EXPECT_EQ(count(shown, "Unknown Command....\n"), 1);
    // The status row follows the choice; the list shows every number.
    EXPECT_NE(shown.find("\xB3 TRAN PROTOCOL\xB3 XMODEM              \n"), std::string::npos);
    EXPECT_NE(shown.find("\xB3 TRAN PROTOCOL\xB3 ZMODEM (LRZSZ)      \n"), std::string::npos);
    EXPECT_NE(shown.find("\xB3 TRAN PROTOCOL\xB3 NONE                \n"), std::string::npos);
    EXPECT_NE(shown.find("\xB3(4)\xB3 XMODEM-1K (LRZSZ)   \n\xB3(5)\xB3 NONE                \n"),
              std::string::npos);
    EXPECT_NE(shown.find("\xB3(Q)\xB3 Quit Back to the Configuration Menu.\n"), std::string::npos);
    EXPECT_NE(shown.find("(Select 1-8 or Q to Quit)>9\n"), std::string::npos);
}

TEST_F(SelectionMenus, LongDescriptionsAreCutInTheMenu) {
    write_nextern(nextern_record("a very long protocol description indeed", "r", "s"));
    door.door_user.set_protocol(3);
    std::string shown = run(protocol_menu, "Q");
    EXPECT_NE(shown.find("\xB3(3)\xB3 A VERY LONG PROTOCOL\n"), std::string::npos);
    EXPECT_NE(shown.find("\xB3 TRAN PROTOCOL\xB3 A VERY LONG PROTOCOL\n"), std::string::npos);
}

TEST_F(SelectionMenus, CompressionMenuStoresTheEntryIndex) {
    std::string shown = run(compression_menu, "30q");
    EXPECT_EQ(door.door_user.compression(), 2);  // the third entry, not configured in the demo
    EXPECT_NE(
        shown.find("              Corvidex/QWK External Compression Selection Menu              "),
        std::string::npos);
    EXPECT_NE(shown.find("\xB3 COMPRESSION  \xB3 ZIP                 \n"), std::string::npos);
    EXPECT_NE(shown.find("\xB3 COMPRESSION  \xB3 NONE                \n"), std::string::npos);
    EXPECT_NE(
        shown.find(
            "\xB3(1)\xB3 ZIP                 \n\xB3(2)\xB3 ARJ                 \n\xB3(3)\xB3 NONE"),
        std::string::npos);
    EXPECT_EQ(count(shown, "Unknown Command....\n"), 1);  // 0 is no entry
    EXPECT_NE(shown.find("(Select 1-4 or Q to Quit)>"), std::string::npos);
}

TEST_F(SelectionMenus, TitlesInCyanAndPromptInMagenta) {
    door.ansi = 1;
    screen.set_ansi(true);
    std::string shown = run(protocol_menu, "q");
    EXPECT_NE(
        shown.find(
            "\x1b[36m                Corvidex/QWK External Protocol Selection Menu               "),
        std::string::npos);
    EXPECT_NE(shown.find("\x1b[35m(Select 1-8 or Q to Quit)>\x1b[37mq\n"), std::string::npos);
}

}  // namespace
