// SPDX-License-Identifier: Apache-2.0
// The dsz adapter: its command lines as lrzsz commands, and real transfers between two dsz
// adapters over a socket pair, as a caller's line would carry them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "compat/dsz_command.h"
#include "tests/compat/compat_test_util.h"

namespace {

using compat_test::ADAPTER_DIR;
using compat_test::read_file;
using compat_test::TempDir;
using compat_test::write_file;

using Words = std::vector<std::string>;

TEST(DszCommand, CommandLinesBecomeLrzszCommands) {
    struct Case {
        Words dsz;
        Words lrzsz;
    };
    static const Case CASES[] = {
        {{"port", "2", "speed", "19200", "sx", "MY.QWK"}, {"sx", "MY.QWK"}},
        {{"port", "2", "speed", "19200", "sb", "MY.QWK"}, {"sb", "MY.QWK"}},
        {{"port", "1", "speed", "2400", "rc", "MY.REP"}, {"rx", "-y", "-c", "MY.REP"}},
        {{"port", "1", "speed", "2400", "rx", "MY.REP"}, {"rx", "-y", "MY.REP"}},
        {{"port", "1", "speed", "2400", "rb", "MY.REP"},
         {"rb", "-R", "-u", "-y"}},  // sender names it
        {{"port", "1", "rz"}, {"rz", "-R", "-u", "-y"}},
        {{"ha", "both", "pB4096", "port", "1", "sz", "A", "B"}, {"sz", "A", "B"}},
        {{"handshake", "slow", "restrict", "PORT", "1", "SPEED", "9600", "SX", "-odd"},
         {"sx", "./-odd"}},
        {{"sb", "MY.QWK"}, {"sb", "MY.QWK"}},
    };
    for (const Case& c : CASES) {
        std::string error;
        EXPECT_EQ(compat::dsz_to_lrzsz(c.dsz, error), c.lrzsz) << c.dsz.back();
        EXPECT_EQ(error, "");
    }
}

TEST(DszCommand, BadCommandLinesAreRefused) {
    static const Words CASES[] = {
        {},
        {"port", "2", "speed", "19200"},
        {"port", "x", "sx", "F"},
        {"port"},
        {"ha"},
        {"port", "2", "sx"},
        {"sx", "A", "B"},
        {"rc"},
        {"rc", "A", "B"},
        {"port", "2", "zz", "F"},
    };
    for (const Words& c : CASES) {
        std::string error;
        EXPECT_TRUE(compat::dsz_to_lrzsz(c, error).empty());
        EXPECT_NE(error, "");
    }
}

bool lrzsz_present() {
    for (const char* t : {"sx", "sb", "rx", "rb"})
        if (!compat_test::have_tool(t)) return false;
    return true;
}

pid_t start_on_line(const std::string& dir, int line, const Words& args) {
    pid_t pid = fork();
    if (pid == 0) {
        dup2(line, 0);
        dup2(line, 1);
        int quiet = open("/dev/null", O_WRONLY);  // lrzsz's progress lines
        dup2(quiet, 2);
        if (line > 1) close(line);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("PATH", compat_test::adapter_path().c_str(), 1);
        std::vector<char*> argv;
        std::string dsz = ADAPTER_DIR + "/dsz";
        argv.push_back(dsz.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Sender and receiver on the two ends of one socket pair; both exit codes.
std::pair<int, int> transfer(const std::string& send_dir, const Words& send,
                             const std::string& recv_dir, const Words& recv) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return {-1, -1};
    pid_t sender = start_on_line(send_dir, sv[0], send);
    pid_t receiver = start_on_line(recv_dir, sv[1], recv);
    close(sv[0]);
    close(sv[1]);
    constexpr int LIMIT_MS = 60000;  // a stuck transfer fails the test instead of hanging it
    int s = compat_test::wait_bounded(sender, LIMIT_MS);
    int r = compat_test::wait_bounded(receiver, LIMIT_MS);
    return {s, r};
}

std::string packet_bytes() {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += static_cast<char>((i * 7 + i / 256) & 0xFF);  // 0x1A too
    return s;
}

TEST(DszTransfer, XmodemSendAndCrcReceive) {
    if (!lrzsz_present()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir tmp;
    std::string door = tmp.sub("door"), caller = tmp.sub("caller");
    const std::string bytes = packet_bytes();
    write_file(door + "/MY_GREAT.QWK", bytes);
    write_file(caller + "/MY_GREAT.QWK", "a stale copy that must be replaced");
    auto [s, r] = transfer(door, {"port", "1", "speed", "19200", "sx", "MY_GREAT.QWK"}, caller,
                           {"port", "1", "speed", "19200", "rc", "MY_GREAT.QWK"});
    EXPECT_EQ(s, 0);
    EXPECT_EQ(r, 0);
    std::string got = read_file(caller + "/MY_GREAT.QWK");
    ASSERT_GE(got.size(), bytes.size());
    EXPECT_EQ(got.size() % 128, 0u);
    EXPECT_EQ(got.substr(0, bytes.size()), bytes);
    EXPECT_EQ(got.substr(bytes.size()), std::string(got.size() - bytes.size(), '\x1A'));
}

TEST(DszTransfer, YmodemBatchKeepsTheSendersNameInTheReceiversDirectory) {
    if (!lrzsz_present()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir tmp;
    std::string door = tmp.sub("door"), caller = tmp.sub("caller");
    tmp.sub("caller/sub");
    const std::string bytes = packet_bytes();
    write_file(caller + "/sub/MY_GREAT.REP", bytes);
    // The name on the command line is not the one used: the sender's name is, without its path.
    auto [s, r] = transfer(caller, {"sb", "sub/MY_GREAT.REP"}, door,
                           {"port", "1", "speed", "19200", "rb", "OTHER.REP"});
    EXPECT_EQ(s, 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(compat_test::list_dir(door),
              (std::map<std::string, std::string>{{"MY_GREAT.REP", bytes}}));
}

}  // namespace
