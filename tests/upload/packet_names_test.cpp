// SPDX-License-Identifier: Apache-2.0
// Packet names from any system name, through a whole local download and upload: the reader names
// its reply packet after CONTROL.DAT's BBS ID, and the door must look for exactly that name. And
// transfer commands too long for their buffer, which must not run cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/door_host.h"
#include "core/door_state.h"
#include "download/build_packet.h"
#include "host/host_records.h"
#include "host/le_bytes.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "session/startup.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_reply.h"
#include "upload/reply_import.h"

namespace {

namespace fs = std::filesystem;
using test_support::TestBbs;

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The local caller of a fresh demo BBS whose system name is `system_name`.
struct Caller {
    door_test::LocalConsole console;
    DoorState door;
    std::unique_ptr<TestBbs> bbs;

    explicit Caller(const std::string& system_name) {
        bbs = std::make_unique<TestBbs>(door);
        EXPECT_TRUE(bbs->ok());
        door.local_mode = 1;
        EXPECT_EQ(bbs->load_user(demo::CALLER_USER), 0);
        const std::string path = std::string(CORVIDEX_BUILD_DIR) + "/compat:" + std::getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        le::put_text(door.host_config.bytes.data(), config_dat::SYSTEM_NAME,
                     config_dat::SYSTEM_NAME_LEN, system_name);
        door.packet_name = make_packet_name(system_name);
        door.speed_text = "KB";
        door.port_speed = demo::PORT_SPEED;
        DoorUser& u = door.door_user;
        u.set_name("JOHN DOE");
        for (int s = 0; s < MAX_SUBS; ++s) u.set_qscan(s, 1);
        u.set_protocol(1);
        u.set_compression(0);  // ZIP
    }
    std::string shown() {
        std::string s = console.shown();
        for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
        return s;
    }
    void download() {
        build_packet(door, door.user_number, door.packet_name, door.start_dir, door.speed_text);
        dos::set_current_dir(door.start_dir);
    }
    void upload() {
        reply_import(door, door.user_number, door.start_dir, door.speed_text);
        dos::set_current_dir(door.start_dir);
    }
    // What a reader sends back for the BBS ID `id`: ID.REP holding ID.MSG with one public reply.
    void put_reply(const std::string& id, const std::string& body) {
        DemoReply r;
        r.conference = demo::SUB_GENERAL;
        r.body = body;
        const std::string msg = bbs->file("TEMP/" + id + ".MSG");
        ASSERT_TRUE(test_support::write_file(msg, reply_messages(id, {r})));
        const std::string cmd =
            "zip -q -j -m " + quoted(bbs->file("TEMP/" + id + ".REP")) + " " + quoted(msg);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    std::string newest_general_text() {
        dos::set_current_dir(door.start_dir);
        std::vector<SubBoard> subs;
        read_subs(door, subs);
        PostIndex p;
        read_post_index(door, subs.at(demo::SUB_GENERAL), p);
        return read_text(
            door, subs[demo::SUB_GENERAL].file_name(),
            MessageRef::from_bytes(p.records[static_cast<std::size_t>(p.count)].message()));
    }
    void empty_work_dir() {
        for (const auto& e : fs::directory_iterator(bbs->file("TEMP"))) fs::remove_all(e.path());
    }
};

TEST(PacketNames, AnySystemNameRoundTripsThroughDownloadAndUpload) {
    static const struct {
        const char* system_name;
        const char* base;
    } cases[] = {
        {"MY GREAT BBS", "MY_GREAT"},  // plain names as before
        {"The Swamp BBS", "The_Swam"}, {"A B", "A_B"},
        {"B.B.S. ONE", "B_B_S__O"},  // a dot would cut the BBS ID short
        {"A/B BBS", "A_B_BBS"},      // slashes and colons would name other directories
        {"C:\\BBS\\X", "C__BBS_X"},    {"Who? *Me*", "Who___Me"},
        {"<A|B> \"Q\"", "_A_B___Q"},   {"1+1=2, OK", "1_1_2__O"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system_name);
        Caller caller(c.system_name);
        caller.download();
        const std::string packet = caller.bbs->file(std::string("TEMP/") + c.base + ".QWK");
        ASSERT_TRUE(test_support::file_exists(packet));
        const std::string control = shell("unzip -p " + quoted(packet) + " control.dat");
        EXPECT_NE(control.find(std::string("\r\n00042,") + c.base + "\r\n"), std::string::npos)
            << control;

        caller.empty_work_dir();
        caller.put_reply(c.base, "Answer for " + std::string(c.system_name));
        caller.shown();
        caller.upload();
        EXPECT_NE(caller.shown().find("1 New Message(s) Imported"), std::string::npos);
        EXPECT_NE(caller.newest_general_text().find("Answer for " + std::string(c.system_name)),
                  std::string::npos);
    }
}

// NEXTERN.DAT with one protocol (the door's protocol 3).
std::string nextern_record(const std::string& receive, const std::string& send) {
    std::string r(512, '\0');
    r.replace(0, 4, "Long");
    r.replace(81, receive.size(), receive);
    r.replace(162, send.size(), send);
    return r;
}

TEST(PacketNames, TransferCommandTooLongForItsBufferIsRefused) {
    // "xfer " + n letters + " " + the 12-character packet name: 79 characters fit, 80 do not.
    static const struct {
        int letters;
        bool refused;
    } cases[] = {{61, false}, {62, true}, {75, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letters);
        const std::string templ =
            "xfer " + std::string(static_cast<std::size_t>(c.letters), 'x') + " %3";
        Caller caller(demo::SYSTEM_NAME);
        ASSERT_TRUE(test_support::write_file(caller.bbs->file("DATA/NEXTERN.DAT"),
                                             nextern_record(templ, templ)));
        caller.door.door_user.set_protocol(3);
        const std::string user_lst = test_support::read_file(caller.bbs->file("DATA/USER.LST"));
        ASSERT_FALSE(user_lst.empty());

        caller.download();
        std::string shown = caller.shown();
        EXPECT_EQ(shown.find("No Transfer Protocol - Transfer Aborted") != std::string::npos,
                  c.refused);
        EXPECT_EQ(shown.find("> Beginning File Transmission") == std::string::npos, c.refused);
        // Nothing was sent, so nothing is committed.
        EXPECT_EQ(test_support::read_file(caller.bbs->file("DATA/USER.LST")) == user_lst,
                  c.refused);

        caller.empty_work_dir();
        caller.put_reply("MY_GREAT", "Long command");
        caller.upload();
        shown = caller.shown();
        EXPECT_EQ(shown.find("No Transfer Protocol - Transfer Aborted") != std::string::npos,
                  c.refused);
        EXPECT_EQ(shown.find("1 New Message(s) Imported") == std::string::npos, c.refused);
    }
}

}  // namespace
