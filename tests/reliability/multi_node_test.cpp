// SPDX-License-Identifier: Apache-2.0
// Several nodes on one BBS at once, as a multi-line BBS runs the door: two or three doors import
// into the same subs, mail the same user and write both network files, a third downloads and
// commits, and the host appends records to P0.NET and EMAIL.DAT meanwhile. Every reply must be
// stored exactly once, every record of every writer present and whole, and no count of USER.LST
// lost. The rounds start the writers in a different order each time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/edition.h"
#include "host/host_records.h"
#include "host/le_bytes.h"
#include "tests/reliability/door_driver.h"
#include "tests/reliability/host_readback.h"
#include "tests/reliability/reply_packet.h"
#include "tests/reliability/run_tool.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_bbs.h"

namespace {

using namespace reliability;

constexpr int ROUNDS = 3;
constexpr int HOST_RECORDS = 40;  // of each kind the host writes per round

std::string own_door() {
    return built(USER_RECORD_SIZE == 832 ? "corvidex64" : "corvidex32");
}

std::string subject(int node, int i) {
    char s[32];
    std::snprintf(s, sizeof s, "N%d reply %02d", node, i);
    return s;
}

// What one importing node sends: posts to a local sub, a club and the network sub, mail to user 3
// and network mail, in a mixed order.
std::vector<Reply> node_replies(int node) {
    const std::string eol(1, static_cast<char>(0xE3));
    std::vector<Reply> out;
    for (int i = 0; i < 20; ++i) {
        const std::string body =
            "From node " + std::to_string(node) + eol + std::string(100 + 50 * (i % 7), 'n') + eol;
        switch (i % 5) {
            case 0:
                out.push_back({false, "ALL", subject(node, i), demo::SUB_GENERAL, body});
                break;
            case 1:
                out.push_back({false, "ALL", subject(node, i), demo::SUB_NETCHAT, body});
                break;
            case 2:
                out.push_back({false, "ALL", subject(node, i), demo::SUB_ACCESS_C, body});
                break;
            case 3:
                out.push_back({true, "#3", subject(node, i), 0, body});
                break;
            case 4:
                out.push_back({true, "#12@77", subject(node, i), 0, body});
                break;
        }
    }
    return out;
}

// The host's own writers, in a process of their own: outbound records appended whole to P0.NET
// (one write each, no lock, as the network software does) and mail for user 5 added to EMAIL.DAT
// under its record lock, each text a file of its own.
pid_t start_host_writer(const std::string& root, unsigned seed) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::mt19937 random(seed);
    for (int i = 0; i < HOST_RECORDS; ++i) {
        const std::string title = "HOST net " + std::to_string(i);
        std::string text = title + '\0' + "Sent by the host's network software\r\n";
        std::string rec(24, '\0');
        rec[0] = 42;                               // dest_node
        rec[8] = 2;                                // e-mail
        rec[18] = static_cast<char>(text.size());  // text_length (short)
        rec += text;
        const int net =
            ::open((root + "/DATA/P0.NET").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (net < 0 || ::write(net, rec.data(), rec.size()) != static_cast<ssize_t>(rec.size()))
            _exit(2);
        ::close(net);

        char name[16];
        std::snprintf(name, sizeof name, "%x", 0xF000 + i);
        const std::string body = "Host mail " + std::to_string(i) + "\r\n";
        if (!test_support::write_file(root + "/MSGS/" + name, body)) _exit(3);
        const int mail = ::open((root + "/DATA/EMAIL.DAT").c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (mail < 0 || fcntl(mail, F_OFD_SETLKW, &fl) != 0) _exit(4);
        const off_t size = lseek(mail, 0, SEEK_END);
        std::string all(static_cast<std::size_t>(size), '\0');
        if (pread(mail, all.data(), all.size(), 0) != size) _exit(5);
        std::size_t slot = all.size() / 100;
        while (slot > 0 && le::get16(bytes_of(all), (slot - 1) * 100 + 87) == 0 &&
               le::get16(bytes_of(all), (slot - 1) * 100 + 89) == 0)
            --slot;
        std::string h(100, '\0');
        const std::string t = "HOST mail " + std::to_string(i);
        h.replace(0, t.size(), t);
        h[85] = 1;                                      // from the sysop
        h[89] = static_cast<char>(demo::NO_POST_USER);  // to user 5
        h[95] = 0;                                      // a text file of its own
        le::put32(reinterpret_cast<uint8_t*>(h.data()), 96, static_cast<uint32_t>(0xF000 + i));
        if (pwrite(mail, h.data(), h.size(), static_cast<off_t>(slot * 100)) != 100) _exit(6);
        ::close(mail);  // the lock goes with it
        for (auto spin = static_cast<unsigned>(random() % 20000); spin > 0; --spin)
            std::this_thread::yield();
    }
    _exit(0);
}

int imported_count(const std::string& output) {
    std::smatch m;
    return std::regex_search(output, m, std::regex(R"((\d+) New)")) ? std::stoi(m[1]) : 0;
}

TEST(MultiNode, ImportsCommitAndHostWritersAtOnceLoseNothing) {
    std::mt19937 random(20261222u);
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test_support::TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        const std::string root = bbs.root();
        // The caller's level may post more than a day's 20 here: two nodes of him post at once.
        ASSERT_TRUE(set_posts_per_day(root, 50, 1000));
        const int importers = round == 1 ? 3 : 2;
        std::vector<std::string> work;
        for (int k = 0; k <= importers; ++k) {
            work.push_back(root + "/NODE" + std::to_string(k + 1));
            ASSERT_EQ(system(("mkdir -p '" + work.back() + "'").c_str()), 0);
        }
        for (int k = 0; k < importers; ++k) {
            ASSERT_TRUE(
                test_support::write_file(work[static_cast<std::size_t>(k)] + "/MY_GREAT.MSG",
                                         reply_messages(node_replies(k + 1))));
            ASSERT_EQ(system(("cd '" + work[static_cast<std::size_t>(k)] +
                              "' && zip -q MY_GREAT.REP MY_GREAT.MSG && rm MY_GREAT.MSG")
                                 .c_str()),
                      0);
        }
        const std::string user_lst = root + "/DATA/USER.LST";
        const uint32_t posted0 =
            user_field(user_lst, demo::CALLER_USER, user_lst::MESSAGES_POSTED, 2);
        const uint32_t net_posts0 = user_field(user_lst, demo::CALLER_USER, user_lst::NET_POSTS, 2);
        const uint32_t waiting3 = user_field(user_lst, demo::LOW_USER, user_lst::MAIL_WAITING, 1);
        int caller_mail0 = 0;
        for (const MailSeen& m : mails_of(root + "/DATA/EMAIL.DAT"))
            caller_mail0 += m.to_sys == 0 && m.to_user == demo::CALLER_USER;
        const std::size_t p0_from = test_support::read_file(root + "/DATA/P0.NET").size();
        const std::size_t p1_from = test_support::read_file(root + "/DATA/P1.NET").size();

        // Every node up to its menu first, then the items and the host in a shuffled order.
        std::vector<std::unique_ptr<DoorDriver>> doors;
        for (int k = 0; k <= importers; ++k) {
            doors.push_back(std::make_unique<DoorDriver>(
                own_door(), std::vector<std::string>{"LOCAL"}, root,
                test_support::EnvList{{"CORVIDEX", work[static_cast<std::size_t>(k)]},
                                      {"CORVIDEX_LOCK_WAIT", "100000"}}));
            ASSERT_TRUE(doors.back()->reach_menu()) << doors.back()->output;
        }
        std::vector<int> order(static_cast<std::size_t>(importers) + 2);
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::shuffle(order.begin(), order.end(), random);
        pid_t host = -1;
        for (int who : order) {
            if (who == importers + 1)
                host = start_host_writer(root, static_cast<unsigned>(random()));
            else
                doors[static_cast<std::size_t>(who)]->send(who == importers ? "1" : "3");
        }
        std::vector<int> imported(static_cast<std::size_t>(importers), 0);
        for (int k = 0; k <= importers; ++k) {
            DoorDriver& d = *doors[static_cast<std::size_t>(k)];
            ASSERT_TRUE(d.wait_for("(Select 1-6 or Q to Quit)>", std::chrono::seconds(240)))
                << d.output;
            d.send("Q");
            d.wait_exit();
            EXPECT_EQ(d.output.find("busy on another node"), std::string::npos) << d.output;
            if (k < importers) imported[static_cast<std::size_t>(k)] = imported_count(d.output);
        }
        int status = 0;
        ASSERT_EQ(waitpid(host, &status, 0), host);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "host writer " << status;

        // Every reply once, in its place; serials unique.
        std::map<std::string, int> seen;
        std::set<uint32_t> serials;
        int posts = 0;
        for (const char* sub : {"GENERAL", "NETCHAT", "CLUBC"})
            for (const PostSeen& p : posts_of(root + "/DATA/" + sub + ".SUB")) {
                ++seen[p.title];
                EXPECT_TRUE(serials.insert(p.serial).second) << "serial " << p.serial << " twice";
            }
        int host_mail = 0, mail_to_3 = 0, caller_mail = 0;
        for (const MailSeen& m : mails_of(root + "/DATA/EMAIL.DAT")) {
            ++seen[m.title];
            host_mail += m.title.rfind("HOST mail", 0) == 0;
            mail_to_3 += m.to_user == demo::LOW_USER && m.title[0] == 'N';
            caller_mail += m.to_sys == 0 && m.to_user == demo::CALLER_USER;
        }
        bool whole = false;
        int host_net = 0;
        for (const NetSeen& r : net_records(root + "/DATA/P0.NET", p0_from, whole)) {
            ++seen[r.title];
            host_net += r.title.rfind("HOST net", 0) == 0;
        }
        EXPECT_TRUE(whole) << "P0.NET ends in a cut-off record";
        std::map<std::string, int> p1;
        for (const NetSeen& r : net_records(root + "/DATA/P1.NET", p1_from, whole)) ++p1[r.title];
        EXPECT_TRUE(whole) << "P1.NET ends in a cut-off record";
        for (int k = 0; k < importers; ++k) {
            EXPECT_EQ(imported[static_cast<std::size_t>(k)], 20)
                << "node " << k + 1 << ": " << doors[static_cast<std::size_t>(k)]->output;
            for (int i = 0; i < 20; ++i) {
                EXPECT_EQ(seen[subject(k + 1, i)], 1) << subject(k + 1, i);
                if (i % 5 == 1) {
                    EXPECT_EQ(p1[subject(k + 1, i)], 2) << subject(k + 1, i) << " in P1.NET";
                }
                posts += i % 5 < 3;
            }
        }
        EXPECT_EQ(host_mail, HOST_RECORDS);
        EXPECT_EQ(host_net, HOST_RECORDS);
        EXPECT_EQ(mail_to_3, 4 * importers);
        for (int i = 0; i < HOST_RECORDS; ++i) {
            EXPECT_EQ(seen["HOST mail " + std::to_string(i)], 1) << i;
            EXPECT_EQ(seen["HOST net " + std::to_string(i)], 1) << i;
        }

        // The download node's commit took the caller's packed mail and nothing the others wrote.
        const std::string& downloader = doors[static_cast<std::size_t>(importers)]->output;
        EXPECT_NE(downloader.find("Writing Updated Q-Scan and E-Mail Pointers..."),
                  std::string::npos)
            << downloader;
        EXPECT_EQ(caller_mail, 0) << "of " << caller_mail0;

        // No count lost between nodes writing the same caller's record.
        EXPECT_EQ(user_field(user_lst, demo::CALLER_USER, user_lst::MESSAGES_POSTED, 2),
                  posted0 + 20u * static_cast<uint32_t>(importers));
        EXPECT_EQ(user_field(user_lst, demo::CALLER_USER, user_lst::NET_POSTS, 2),
                  net_posts0 + 4u * static_cast<uint32_t>(importers));
        EXPECT_EQ(user_field(user_lst, demo::LOW_USER, user_lst::MAIL_WAITING, 1),
                  std::min<uint32_t>(255, waiting3 + 4u * static_cast<uint32_t>(importers)));
        (void)posts;

        const auto check = bbscheck(root);
        EXPECT_EQ(check.exit_code, 0) << check.output;
        if (HasFailure()) break;
    }
}

}  // namespace
