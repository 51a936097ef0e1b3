// Crash consistency: the door is killed (SIGKILL) at random moments of a large reply import and
// of the commit after a download, each time in a fresh copy of the demo BBS, and bbscheck must
// find no damage afterwards, ever. The moments are drawn from a seeded generator over the span
// that a full run takes from a marker line to its end; the waits are the harness's own.
#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "apps/edition.h"
#include "host/le_bytes.h"
#include "tests/reliability/door_driver.h"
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

std::string own_door() { return reliability::built(USER_RECORD_SIZE == 832 ? "corvidex64" : "corvidex32"); }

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
    std::string item;  // the main-menu key
    std::string marker;  // the span after it is where the kills land
    std::string done;    // what a full run shows when the work was done
    std::function<void(const std::string&)> prepare = [](const std::string&) {};
};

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
    const std::string word{static_cast<char>(newest), static_cast<char>(newest >> 8), static_cast<char>(newest >> 16),
                           static_cast<char>(newest >> 24)};
    std::string pointers;
    for (int i = 0; i < 33; ++i) pointers += word;
    const uint64_t record = uint64_t{USER_RECORD_SIZE} * demo::CALLER_USER;
    test_support::patch_file(root + "/DATA/USER.LST", record + 476, pointers);
    if (USER_RECORD_SIZE == 832) test_support::patch_file(root + "/DATA/USER.LST", record + 704, pointers.substr(4));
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
    ASSERT_TRUE(whole.marker_seen) << whole.output.substr(whole.output.size() > 3000 ? whole.output.size() - 3000 : 0);
    ASSERT_NE(whole.output.find(s.done), std::string::npos) << whole.output.substr(whole.output.size() > 3000 ? whole.output.size() - 3000 : 0);
    const auto check_full = reliability::bbscheck(full);
    ASSERT_EQ(check_full.exit_code, 0) << check_full.output;
    const auto span_us = std::max<long long>(
        1000, std::chrono::duration_cast<std::chrono::microseconds>(whole.after_marker).count());

    std::mt19937 random(20240601u);
    std::uniform_int_distribution<long long> moment(0, span_us);
    int killed = 0;
    for (int i = 0; i < KILLS; ++i) {
        const std::string copy = work.file("run");
        fs::remove_all(copy);
        fs::copy(pristine, copy, fs::copy_options::recursive);
        const long long at_us = moment(random);
        const Outcome o = run_and_kill(copy, s.item, s.marker, std::chrono::microseconds(at_us));
        ASSERT_TRUE(o.marker_seen) << "run " << i;
        if (o.killed) ++killed;
        const auto check = reliability::bbscheck(copy);
        if (check.exit_code != 0) {
            const std::string kept = work.path() + "-damaged";
            fs::remove_all(kept);
            fs::copy(copy, kept, fs::copy_options::recursive);
            FAIL() << s.name << ": run " << i << ", killed " << at_us << " us after the marker (of " << span_us
                   << "): damage; the BBS is kept in " << kept << "\n"
                   << check.output;
        }
    }
    // Most moments must fall inside the work, or the test proves little.
    EXPECT_GT(killed, KILLS / 2) << "span " << span_us << " us";
}

TEST(CrashConsistency, ReplyImportKilledAtRandomMomentsLeavesNoDamage) {
    Scenario s{"reply import", test_support::TestBbs::default_options(), "3", "Title  : ",
               "Message(s) Imported"};
    s.options.large_reply = true;
    s.prepare = empty_no_store_sub;
    kill_at_random_moments(s);
}

TEST(CrashConsistency, CommitAfterDownloadKilledAtRandomMomentsLeavesNoDamage) {
    Scenario s{"commit", test_support::TestBbs::default_options(), "1",
               "Writing Updated Q-Scan and E-Mail Pointers...", "Returning to"};
    s.options.large = true;
    s.prepare = caller_read_everything;
    kill_at_random_moments(s);
}

}  // namespace
