// SPDX-License-Identifier: Apache-2.0
// Crash consistency: the door is killed (SIGKILL) at random moments of a large reply import and
// of the commit after a download, each time in a fresh copy of the demo BBS, and bbscheck must
// find no damage afterwards, ever. The moments are drawn from a seeded generator over the span
// that a full run takes from a marker line to its end; the waits are the harness's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/edition.h"
#include "host/host_records.h"
#include "host/le_bytes.h"
#include "host/power_cut.h"
#include "tests/reliability/door_driver.h"
#include "tests/reliability/host_readback.h"
#include "tests/reliability/reply_packet.h"
#include "tests/reliability/run_tool.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_bbs.h"
#include "tools/mkbbs/demo_messages.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int KILLS = [] {
    const char* env = std::getenv("CORVIDEX_CRASH_RUNS");
    return env ? std::atoi(env) : 100;
}();

std::string own_door() {
    return reliability::built(USER_RECORD_SIZE == 832 ? "corvidex64" : "corvidex32");
}

struct Outcome {
    bool marker_seen = false;
    bool killed = false;             // still running when the moment came
    Clock::duration after_marker{};  // a full run: from the marker to the menu again
    std::string output;
};

// Runs the door LOCAL in `dir` up to the main menu, chooses `item`, and once the output shows
// `marker` lets it run `delay` more and kills it. A negative delay lets it finish and quit.
Outcome run_and_kill(const std::string& dir, const std::string& item, const std::string& marker,
                     Clock::duration delay) {
    Outcome o;
    reliability::DoorDriver door(own_door(), {"LOCAL"}, dir);
    if (!door.reach_menu()) {
        o.output = door.output;
        return o;
    }
    door.send(item);
    o.marker_seen = door.wait_for(marker);
    const Clock::time_point seen = Clock::now();
    if (o.marker_seen && delay.count() >= 0) {
        o.killed = door.run_until(seen + delay);
        door.kill9();
    } else if (o.marker_seen) {
        door.wait_for("(Select 1-6 or Q to Quit)>", std::chrono::seconds(120));
        o.after_marker = Clock::now() - seen;
        door.send("Q");
        door.wait_exit();
    }
    o.output = door.output;
    return o;
}

struct Scenario {
    const char* name;
    DemoOptions options;
    std::string item;    // the main-menu key
    std::string marker;  // the span after it is where the kills land
    std::string done;    // what a full run shows when the work was done
    std::function<void(const std::string&)> prepare = [](const std::string&) {};
    // After the next start rolled the kill back: what the host files must show (empty: sound).
    std::function<std::string(const std::string& run, const std::string& pristine)> check =
        [](const std::string&, const std::string&) { return std::string(); };
};

// The next start of the door on any node rolls back a change the kill cut off: the door is run
// up to its menu and left again. True when it got there and the journal is empty afterwards.
bool restart_rolls_back(const std::string& dir, bool& journal_was_left) {
    const std::string journal = dir + "/CORVIDEX.JNL";
    journal_was_left =
        test_support::file_exists(journal) && !test_support::read_file(journal).empty();
    reliability::DoorDriver door(own_door(), {"LOCAL"}, dir);
    if (!door.reach_menu()) return false;
    door.send("Q");
    door.wait_exit();
    return test_support::read_file(journal).empty();
}

// The demo's NOSTORE sub has posts whose store is missing; the first post into it creates the
// store and hands out the very blocks those posts name. That is old damage coming to light, not
// what a crash does, so the crash runs start with that sub empty.
void empty_no_store_sub(const std::string& root) {
    std::string record0(100, '\0');
    test_support::write_file(root + "/DATA/NOSTORE.SUB", record0);
}

// Every post already read: the scan packs only the caller's mail, so the packet is built fast
// and the kills land in the commit, which deletes that mail.
void caller_read_everything(const std::string& root) {
    const std::string status = test_support::read_file(root + "/DATA/STATUS.DAT");
    const uint32_t newest = le::get32(reinterpret_cast<const uint8_t*>(status.data()), 87) - 1;
    const std::string word{static_cast<char>(newest), static_cast<char>(newest >> 8),
                           static_cast<char>(newest >> 16), static_cast<char>(newest >> 24)};
    std::string pointers;
    for (int i = 0; i < 33; ++i) pointers += word;
    const uint64_t record = uint64_t{USER_RECORD_SIZE} * demo::CALLER_USER;
    test_support::patch_file(root + "/DATA/USER.LST", record + 476, pointers);
    if (USER_RECORD_SIZE == 832)
        test_support::patch_file(root + "/DATA/USER.LST", record + 704, pointers.substr(4));
}

void kill_at_random_moments(const Scenario& s) {
    test_support::TempDir work;
    const std::string pristine = work.file("pristine");
    ASSERT_EQ(write_demo_bbs(pristine, s.options), 0);
    s.prepare(pristine);
    ASSERT_EQ(reliability::bbscheck(pristine).exit_code, 0);

    // A full run: the work happens, the result is sound, and it tells how long the span is.
    const std::string full = work.file("full");
    fs::copy(pristine, full, fs::copy_options::recursive);
    const Outcome whole = run_and_kill(full, s.item, s.marker, Clock::duration(-1));
    ASSERT_TRUE(whole.marker_seen)
        << whole.output.substr(whole.output.size() > 3000 ? whole.output.size() - 3000 : 0);
    ASSERT_NE(whole.output.find(s.done), std::string::npos)
        << whole.output.substr(whole.output.size() > 3000 ? whole.output.size() - 3000 : 0);
    const auto check_full = reliability::bbscheck(full);
    ASSERT_EQ(check_full.exit_code, 0) << check_full.output;
    const auto span_us = std::max<long long>(
        1000, std::chrono::duration_cast<std::chrono::microseconds>(whole.after_marker).count());

    std::mt19937 random(20240601u);
    std::uniform_int_distribution<long long> moment(0, span_us);
    int killed = 0;
    int journals_left = 0;
    for (int i = 0; i < KILLS; ++i) {
        const std::string copy = work.file("run");
        fs::remove_all(copy);
        fs::copy(pristine, copy, fs::copy_options::recursive);
        const long long at_us = moment(random);
        const Outcome o = run_and_kill(copy, s.item, s.marker, std::chrono::microseconds(at_us));
        ASSERT_TRUE(o.marker_seen) << "run " << i;
        if (o.killed) ++killed;
        bool left = false;
        ASSERT_TRUE(restart_rolls_back(copy, left))
            << "run " << i << ": the next start left the journal";
        if (left) ++journals_left;
        const auto check = reliability::bbscheck(copy);
        const std::string wrong = s.check(copy, pristine);
        if (check.exit_code != 0 || !wrong.empty()) {
            const std::string kept = work.path() + "-damaged";
            fs::remove_all(kept);
            fs::copy(copy, kept, fs::copy_options::recursive);
            FAIL() << s.name << ": run " << i << ", killed " << at_us << " us after the marker (of "
                   << span_us << "): damage; the BBS is kept in " << kept << "\n"
                   << check.output << wrong;
        }
    }
    // Most moments must fall inside the work, or the test proves little.
    EXPECT_GT(killed, KILLS / 2) << "span " << span_us << " us";
    // How many kills landed inside a change (between its journal and its end): the window is a
    // few system calls wide, so this is told, not required; the rollback itself is tested
    // deterministically with the journal's own tests.
    std::printf("%s: %d of %d kills left a journal that the next start rolled back\n", s.name,
                journals_left, KILLS);
}

// A mixed reply packet: posts to a local sub, a network sub and a club, local mail and network
// mail, each with a subject of its own, in that order again and again.
constexpr int KILL_REPLIES = 150;
// The replies of the packet the current scenario sends.
int replies_sent = KILL_REPLIES;
std::string kill_subject(int i) {
    char s[32];
    std::snprintf(s, sizeof s, "Kill test reply %03d", i);
    return s;
}
enum class Goes { general, netchat, club, local_mail, net_mail };
Goes goes(int i) {
    return static_cast<Goes>(i % 5);
}

void mixed_reply_packet(const std::string& root) {
    empty_no_store_sub(root);
    ASSERT_TRUE(reliability::set_posts_per_day(root, 50, 5000));
    const std::string eol(1, static_cast<char>(0xE3));
    std::vector<reliability::Reply> replies;
    for (int i = 0; i < replies_sent; ++i) {
        const std::string body =
            "Reply " + std::to_string(i) + eol + std::string(200 + 37 * (i % 9), 'x') + eol;
        switch (goes(i)) {
            case Goes::general:
                replies.push_back({false, "ALL", kill_subject(i), demo::SUB_GENERAL, body});
                break;
            case Goes::netchat:
                replies.push_back({false, "ALL", kill_subject(i), demo::SUB_NETCHAT, body});
                break;
            case Goes::club:
                replies.push_back({false, "ALL", kill_subject(i), demo::SUB_ACCESS_C, body});
                break;
            case Goes::local_mail:
                replies.push_back({true, "#3", kill_subject(i), 0, body});
                break;
            case Goes::net_mail:
                replies.push_back({true, "#12@77", kill_subject(i), 0, body});
                break;
        }
    }
    ASSERT_TRUE(reliability::write_reply_packet(root, replies));
}

// Replies go in order, each whole or not at all: what is stored is a first run of them, each
// once in its place, P1.NET holds records of stored network posts only, P0.NET each stored
// network mail once, and USER.LST counts exactly what is there.
std::string check_mixed_import(const std::string& run, const std::string& pristine) {
    using namespace reliability;
    std::map<std::string, int> where;
    const auto count = [&](const std::string& title) {
        if (title.rfind("Kill test reply", 0) == 0) ++where[title];
    };
    for (const char* sub : {"GENERAL", "NETCHAT", "CLUBC"})
        for (const PostSeen& p : posts_of(run + "/DATA/" + sub + ".SUB")) count(p.title);
    int local_mails = 0;
    for (const MailSeen& m : mails_of(run + "/DATA/EMAIL.DAT"))
        if (m.title.rfind("Kill test reply", 0) == 0) {
            count(m.title);
            ++local_mails;
        }
    bool whole0 = true, whole1 = true;
    const std::size_t p0_from = test_support::read_file(pristine + "/DATA/P0.NET").size();
    const std::size_t p1_from = test_support::read_file(pristine + "/DATA/P1.NET").size();
    for (const NetSeen& r : net_records(run + "/DATA/P0.NET", p0_from, whole0)) count(r.title);
    std::map<std::string, int> p1;
    for (const NetSeen& r : net_records(run + "/DATA/P1.NET", p1_from, whole1)) ++p1[r.title];
    std::string wrong;
    if (!whole0 || !whole1) wrong += "an outbound file ends in a cut-off record\n";
    int stored = 0;
    bool gap = false;
    for (int i = 0; i < replies_sent; ++i) {
        const int n = where.count(kill_subject(i)) ? where[kill_subject(i)] : 0;
        if (n > 1) wrong += kill_subject(i) + " is stored " + std::to_string(n) + " times\n";
        if (n == 0) gap = true;
        if (n > 0 && gap) wrong += kill_subject(i) + " is stored after a reply that is not\n";
        if (n > 0) ++stored;
        const int out = p1.count(kill_subject(i)) ? p1[kill_subject(i)] : 0;
        if (goes(i) != Goes::netchat && out > 0)
            wrong += kill_subject(i) + " is in P1.NET but no network post\n";
        if (goes(i) == Goes::netchat && (n > 0) != (out == 2))
            wrong += kill_subject(i) + ": " + std::to_string(out) +
                     " P1.NET records for a post stored " + std::to_string(n) + " times\n";
    }
    const uint32_t posted0 =
        user_field(pristine + "/DATA/USER.LST", demo::CALLER_USER, user_lst::MESSAGES_POSTED, 2);
    const uint32_t posted =
        user_field(run + "/DATA/USER.LST", demo::CALLER_USER, user_lst::MESSAGES_POSTED, 2);
    if (posted != posted0 &&
        !(posted == posted0 + static_cast<uint32_t>(stored) && stored == replies_sent))
        wrong += "USER.LST counts " + std::to_string(posted - posted0) + " posted for " +
                 std::to_string(stored) + " stored\n";
    const uint32_t waiting0 =
        user_field(pristine + "/DATA/USER.LST", demo::LOW_USER, user_lst::MAIL_WAITING, 1);
    const uint32_t waiting =
        user_field(run + "/DATA/USER.LST", demo::LOW_USER, user_lst::MAIL_WAITING, 1);
    if (waiting != std::min<uint32_t>(255, waiting0 + static_cast<uint32_t>(local_mails)))
        wrong += "user 3 has " + std::to_string(waiting) + " mails waiting for " +
                 std::to_string(local_mails) + " stored\n";
    return wrong;
}

// The commit and the write-back are one change: either the caller's mail is still all there with
// its count, or it is all gone and the count went down with it.
std::string check_commit(const std::string& run, const std::string& pristine) {
    using namespace reliability;
    int mine0 = 0, mine = 0;
    for (const MailSeen& m : mails_of(pristine + "/DATA/EMAIL.DAT"))
        mine0 += m.to_sys == 0 && m.to_user == demo::CALLER_USER;
    for (const MailSeen& m : mails_of(run + "/DATA/EMAIL.DAT"))
        mine += m.to_sys == 0 && m.to_user == demo::CALLER_USER;
    const uint32_t waiting0 =
        user_field(pristine + "/DATA/USER.LST", demo::CALLER_USER, user_lst::MAIL_WAITING, 1);
    const uint32_t waiting =
        user_field(run + "/DATA/USER.LST", demo::CALLER_USER, user_lst::MAIL_WAITING, 1);
    if (mine == mine0 && waiting == waiting0) return {};
    if (mine == 0 && waiting == (waiting0 > static_cast<uint32_t>(mine0) ? waiting0 - mine0 : 0))
        return {};
    return "the caller has " + std::to_string(mine) + " of " + std::to_string(mine0) +
           " mails and a count of " + std::to_string(waiting) + " (was " +
           std::to_string(waiting0) + ")\n";
}

TEST(CrashConsistency, ReplyImportKilledAtRandomMomentsLeavesNoDamage) {
    Scenario s{"reply import", test_support::TestBbs::default_options(), "3",
               "Title  : ", "Message(s) Imported"};
    s.prepare = mixed_reply_packet;
    s.check = check_mixed_import;
    kill_at_random_moments(s);
}

TEST(CrashConsistency, CommitAfterDownloadKilledAtRandomMomentsLeavesNoDamage) {
    Scenario s{"commit", test_support::TestBbs::default_options(), "1",
               "Writing Updated Q-Scan and E-Mail Pointers...", "Returning to"};
    s.options.large = true;
    s.prepare = caller_read_everything;
    s.check = check_commit;
    kill_at_random_moments(s);
}

// A power cut: the door's process ends at a chosen write or sync, and of what it wrote since the
// last sync of each file every page is kept or lost (the layer under host/'s writes plays it).
// Then the door starts again (and settles the journal), the same work is done once more, and
// bbscheck and the scenario's check must find everything whole and there exactly once.
const int CUTS = [] {
    const char* env = std::getenv("CORVIDEX_CRASH_RUNS");
    return env ? std::max(10, std::atoi(env) / 2) : 40;
}();

reliability::DoorDriver::Clock::duration forever() {
    return std::chrono::seconds(120);
}

// The door LOCAL in `dir`, `item` chosen and run to its end (or to the cut); its exit code.
int run_to_end(const std::string& dir, const std::string& item,
               const std::vector<std::pair<std::string, std::string>>& env, std::string& output) {
    reliability::DoorDriver door(own_door(), {"LOCAL"}, dir, env);
    if (!door.reach_menu()) {
        // Cut off on the way to the menu (a change of the start-up), or a start that failed.
        const int code = door.wait_exit(forever());
        output = door.output;
        return code == power_cut::CUT_EXIT ? code : -2;
    }
    door.send(item);
    const int which = door.wait_for_any({"(Select 1-6 or Q to Quit)>"}, forever());
    if (which == 0) door.send("Q");
    const int code = door.wait_exit(forever());
    output = door.output;
    return code;
}

struct CutScenario {
    const char* name;
    DemoOptions options;
    std::string item;
    std::function<void(const std::string&)> prepare;
    // Puts back what a run used up, so the same work can be done again (the reply packet).
    std::function<void(const std::string& run, const std::string& pristine)> again;
    std::function<std::string(const std::string& run, const std::string& pristine)> check;
};

void cut_at_every_sync(const CutScenario& s) {
    test_support::TempDir work;
    const std::string pristine = work.file("pristine");
    ASSERT_EQ(write_demo_bbs(pristine, s.options), 0);
    s.prepare(pristine);

    // A run without a cut counts the writes and syncs of the work.
    const std::string counted = work.file("counted");
    fs::copy(pristine, counted, fs::copy_options::recursive);
    const std::string events_log = work.file("events");
    std::string out;
    ASSERT_EQ(
        run_to_end(counted, s.item,
                   {{"CORVIDEX_POWER_CUT", "0"}, {"CORVIDEX_POWER_CUT_LOG", events_log}}, out),
        0)
        << out;
    const std::string events = test_support::read_file(events_log);
    ASSERT_FALSE(events.empty());
    std::vector<long> cuts;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i] == 's' || events[i] == 'd') cuts.push_back(static_cast<long>(i) + 1);
    // Every sync boundary when there are few; otherwise an even spread of them, and moments
    // between them besides.
    std::mt19937 random(20270104u);
    std::vector<long> chosen;
    const std::size_t boundaries =
        std::min<std::size_t>(cuts.size(), static_cast<std::size_t>(CUTS) * 3 / 4);
    for (std::size_t k = 0; k < boundaries; ++k)
        chosen.push_back(cuts[k * cuts.size() / boundaries]);
    std::uniform_int_distribution<long> any(1, static_cast<long>(events.size()));
    while (chosen.size() < static_cast<std::size_t>(CUTS)) chosen.push_back(any(random));

    int cut_off = 0;
    for (std::size_t run = 0; run < chosen.size(); ++run) {
        const long at = chosen[run];
        const std::string copy = work.file("run");
        fs::remove_all(copy);
        fs::copy(pristine, copy, fs::copy_options::recursive);
        const int code = run_to_end(
            copy, s.item,
            {{"CORVIDEX_POWER_CUT", std::to_string(at) + "," + std::to_string(run + 1)}}, out);
        if (code == power_cut::CUT_EXIT) ++cut_off;
        s.again(copy, pristine);
        ASSERT_EQ(run_to_end(copy, s.item, {}, out), 0) << out;
        const auto check = reliability::bbscheck(copy);
        const std::string wrong = s.check(copy, pristine);
        if (check.exit_code != 0 || !wrong.empty()) {
            const std::string kept = work.path() + "-cut";
            fs::remove_all(kept);
            fs::copy(copy, kept, fs::copy_options::recursive);
            FAIL() << s.name << ": cut at event " << at << " of " << events.size() << " ("
                   << events[static_cast<std::size_t>(at - 1)] << "), run " << run
                   << ": the BBS is kept in " << kept << "\n"
                   << check.output << wrong;
        }
    }
    EXPECT_GT(cut_off, CUTS / 2) << "of " << events.size() << " events";
}

TEST(PowerCut, ReplyImportCutAnywhereThenSentAgainStoresEveryReplyOnce) {
    replies_sent = 22;
    CutScenario s{"reply import",
                  test_support::TestBbs::default_options(),
                  "3",
                  mixed_reply_packet,
                  [](const std::string& run, const std::string& pristine) {
                      fs::copy(pristine + "/TEMP/MY_GREAT.REP", run + "/TEMP/MY_GREAT.REP",
                               fs::copy_options::overwrite_existing);
                  },
                  [](const std::string& run, const std::string& pristine) {
                      std::string wrong = check_mixed_import(run, pristine);
                      std::map<std::string, int> seen;
                      for (const char* sub : {"GENERAL", "NETCHAT", "CLUBC"})
                          for (const auto& p : reliability::posts_of(run + "/DATA/" + sub + ".SUB"))
                              ++seen[p.title];
                      for (const auto& m : reliability::mails_of(run + "/DATA/EMAIL.DAT"))
                          ++seen[m.title];
                      bool whole = true;
                      for (const auto& r : reliability::net_records(
                               run + "/DATA/P0.NET",
                               test_support::read_file(pristine + "/DATA/P0.NET").size(), whole))
                          ++seen[r.title];
                      for (int i = 0; i < replies_sent; ++i)
                          if (seen[kill_subject(i)] != 1)
                              wrong += kill_subject(i) + " is there " +
                                       std::to_string(seen[kill_subject(i)]) + " times\n";
                      return wrong;
                  }};
    cut_at_every_sync(s);
}

// Everyone else's mail stays as it was, once: only the caller's downloaded mail goes, all of it.
TEST(PowerCut, CommitAfterDownloadCutAnywhereLosesOrDoublesNoOneElsesMail) {
    CutScenario s{"commit",
                  test_support::TestBbs::default_options(),
                  "1",
                  caller_read_everything,
                  [](const std::string&, const std::string&) {},
                  [](const std::string& run, const std::string& pristine) {
                      std::map<std::string, int> others0, others;
                      for (const auto& m : reliability::mails_of(pristine + "/DATA/EMAIL.DAT"))
                          if (!(m.to_sys == 0 && m.to_user == demo::CALLER_USER))
                              ++others0[m.title + "/" + std::to_string(m.to_user)];
                      int mine = 0;
                      for (const auto& m : reliability::mails_of(run + "/DATA/EMAIL.DAT")) {
                          if (m.to_sys == 0 && m.to_user == demo::CALLER_USER)
                              ++mine;
                          else
                              ++others[m.title + "/" + std::to_string(m.to_user)];
                      }
                      std::string wrong = check_commit(run, pristine);
                      if (others != others0) wrong += "another user's mail changed\n";
                      if (mine != 0) wrong += "the caller's downloaded mail is still there\n";
                      return wrong;
                  }};
    s.options.large = true;
    cut_at_every_sync(s);
}
}  // namespace
