// SPDX-License-Identifier: Apache-2.0
// The door user file: record bytes of both editions, finding and saving by name, a damaged tail,
// realigning the q-scan flags with a changed SUBS.DAT, and the welcome pages of a new caller.
#include "settings/door_user.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/message_base.h"
#include "tests/core/door_process.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TestBbs;
using test_support::write_file;

// Offsets written out by hand, so that the record layout is checked, not restated.
struct Layout {
    // Offsets count from the start of one record. qscan is where an array of MAX_SUBS 16-bit flags
    // begins; the fields after it are single 16-bit words.
    std::size_t size, qscan, known_subs, scan_new_files, delete_email, protocol, compression;
};
#if CORVIDEX_EDITION == 64
// The sub names start at 31 with 9 bytes each, so 64 of them end at 607; 64 two-byte flags end at
// 735 and five words end at 745. With 32 subs the same sums give 319, 383 and 393.
constexpr Layout LAYOUT = {745, 607, 735, 737, 739, 741, 743};
#else
constexpr Layout LAYOUT = {393, 319, 383, 385, 387, 389, 391};
#endif

void put16(std::string& b, std::size_t at, int v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

int get16(const std::string& b, std::size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(b[at]) |
                                (static_cast<uint8_t>(b[at + 1]) << 8));
}

// The file names of the demo SUBS.DAT, read from the raw bytes (offset 41, 9 bytes).
std::vector<std::string> sub_file_names(const TestBbs& bbs) {
    std::string subs = read_file(bbs.file("DATA/SUBS.DAT"));
    std::vector<std::string> names;
    // A trailing piece shorter than 63 bytes is left out, and c_str() cuts each 9-byte field at
    // its first zero byte.
    for (std::size_t at = 0; at + 63 <= subs.size(); at += 63)
        names.push_back(subs.substr(at + 41, 9).c_str());
    return names;
}

// A 9-byte sub name field as the door writes it: eight blanks and the zero byte, the name of a
// sub written over them.
std::string name_field(const std::string* name) {
    // The zero byte is added as a one-character string because a plain literal would end at it.
    // The field stays 9 bytes for names of up to eight letters: FRESH gives its five letters, a
    // zero, two blanks and the last zero.
    std::string f = "        " + std::string(1, '\0');
    if (name != nullptr) f.replace(0, name->size() + 1, *name + std::string(1, '\0'));
    return f;
}

// Builds by hand what a new caller's first run must store. Each replace swaps equal lengths, so
// the offsets stay put. The flags are 1 for all MAX_SUBS entries, even those past the last sub,
// whose name fields are blank.
std::string expected_new_record(const std::string& caller, const std::vector<std::string>& subs) {
    std::string b(LAYOUT.size, '\0');
    b.replace(0, caller.size(), caller);
    for (int i = 0; i < MAX_SUBS; ++i)
        b.replace(31 + 9 * i, 9,
                  name_field(i < static_cast<int>(subs.size()) ? &subs[i] : nullptr));
    for (int i = 0; i < MAX_SUBS; ++i) put16(b, LAYOUT.qscan + 2 * i, 1);
    put16(b, LAYOUT.known_subs, static_cast<int>(subs.size()));
    put16(b, LAYOUT.scan_new_files, 1);
    put16(b, LAYOUT.delete_email, 1);
    put16(b, LAYOUT.protocol, 1);
    put16(b, LAYOUT.compression, 0);
    return b;
}

// A record of another caller, filled with a pattern that no default matches.
std::string other_record(const std::string& name) {
    // The bytes behind the name's zero are all 5A, so a stray write into a neighbouring record
    // shows in the whole-file comparisons.
    std::string b(LAYOUT.size, '\x5A');
    b.replace(0, name.size() + 1, name + std::string(1, '\0'));
    return b;
}

class DoorUserFile : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bbs.ok());
        ASSERT_EQ(bbs.load_user(demo::CALLER_USER), 0);
    }
    std::string usr() const { return read_file(bbs.file("corvidex.usr")); }
    // find_door_user with the welcome pages answered (a new caller's two key waits).
    std::string find(const std::string& keys = "  ") {
        screen.type(keys);
        screen.end_keys();
        find_door_user(door);
        return screen.shown();
    }
    TestBbs bbs;
    DoorState& door = bbs.state();
    door_test::LocalConsole screen{door};
};

TEST_F(DoorUserFile, NewCallerRecordIsByteExact) {
    std::string shown = find();
    EXPECT_EQ(usr(), expected_new_record("JOHN DOE", sub_file_names(bbs)));
    EXPECT_NE(shown.find("Welcome to Corvidex/QWK!"), std::string::npos);
    EXPECT_EQ(door.door_user.protocol(), 1);
}

TEST_F(DoorUserFile, KnownCallerIsLoadedAndSavedInPlaceAmongOthers) {
    std::string mine = expected_new_record("JOHN DOE", sub_file_names(bbs));
    put16(mine, LAYOUT.protocol, 4);
    put16(mine, LAYOUT.compression, 1);
    put16(mine, LAYOUT.qscan + 2 * 2, 0);
    // Names that differ only in letter case, or are a prefix, are other callers.
    const std::string file = other_record("john doe") + mine + other_record("JOHN DO");
    ASSERT_TRUE(write_file(bbs.file("corvidex.usr"), file));

    std::string shown = find("");
    EXPECT_EQ(shown.find("Welcome"), std::string::npos);
    EXPECT_EQ(door.door_user.protocol(), 4);
    EXPECT_EQ(door.door_user.qscan(2), 0);
    EXPECT_EQ(usr(), file);  // the synchronisation wrote the same bytes back in place

    door.door_user.set_delete_email(0);
    EXPECT_EQ(save_door_user(door), 0);
    put16(mine, LAYOUT.delete_email, 0);
    EXPECT_EQ(usr(), other_record("john doe") + mine + other_record("JOHN DO"));
}

TEST_F(DoorUserFile, CallerDifferingInLetterCaseGetsANewRecord) {
    const std::string file = other_record("John Doe");
    ASSERT_TRUE(write_file(bbs.file("corvidex.usr"), file));
    std::string shown = find();
    EXPECT_NE(shown.find("Welcome to Corvidex/QWK!"), std::string::npos);
    EXPECT_EQ(usr(), file + expected_new_record("JOHN DOE", sub_file_names(bbs)));
}

TEST_F(DoorUserFile, DamagedTailIsNeverMatchedNorOverwritten) {
    // The tail holds the caller's own name but is not a whole record.
    const std::string tail = expected_new_record("JOHN DOE", {}).substr(0, LAYOUT.size - 100);
    const std::string file = other_record("CORA VANCE") + tail;
    ASSERT_TRUE(write_file(bbs.file("corvidex.usr"), file));
    find();
    std::string expected =
        other_record("CORA VANCE") + expected_new_record("JOHN DOE", sub_file_names(bbs)) + tail;
    EXPECT_EQ(usr(), expected);

    // Next time the caller is found at the whole-record offset, and saved there.
    door.door_user = DoorUser{};
    door_test::LocalConsole again{door};
    again.end_keys();
    find_door_user(door);
    EXPECT_EQ(again.shown().find("Welcome"), std::string::npos);
    door.door_user.set_scan_new_files(0);
    EXPECT_EQ(save_door_user(door), 0);
    put16(expected, LAYOUT.size + LAYOUT.scan_new_files, 0);
    EXPECT_EQ(usr(), expected);
}

// The file is searched a piece at a time: records on either side of a piece boundary, the last
// whole one, and an append in front of a damaged tail after many pieces are all found as before.
TEST_F(DoorUserFile, ManyRecordsAreSearchedAcrossPieces) {
    for (int mine_at : {63, 64, 199}) {
        SCOPED_TRACE(mine_at);
        std::string mine = expected_new_record("JOHN DOE", sub_file_names(bbs));
        put16(mine, LAYOUT.protocol, 3);
        std::string file;
        for (int i = 0; i < 200; ++i)
            file += i == mine_at ? mine : other_record("CALLER " + std::to_string(i));
        ASSERT_TRUE(write_file(bbs.file("corvidex.usr"), file));
        door.door_user = DoorUser{};
        door_test::LocalConsole keys{door};
        keys.end_keys();
        find_door_user(door);
        EXPECT_EQ(keys.shown().find("Welcome"), std::string::npos);
        EXPECT_EQ(door.door_user.protocol(), 3);
        door.door_user.set_protocol(2);
        EXPECT_EQ(save_door_user(door), 0);
        put16(mine, LAYOUT.protocol, 2);
        file.replace(static_cast<std::size_t>(mine_at) * LAYOUT.size, LAYOUT.size, mine);
        EXPECT_EQ(usr(), file);
    }
    std::string file;
    for (int i = 0; i < 150; ++i) file += other_record("CALLER " + std::to_string(i));
    const std::string tail = other_record("JOHN DOE").substr(0, 10);
    ASSERT_TRUE(write_file(bbs.file("corvidex.usr"), file + tail));
    door.door_user = DoorUser{};
    find();
    EXPECT_EQ(usr(), file + expected_new_record("JOHN DOE", sub_file_names(bbs)) + tail);
}

TEST_F(DoorUserFile, WelcomePagesShowOnceWithTheirPauses) {
    std::string shown = find();
    for (const char* text :
         {"Your name wasn't found in the user list, so you must be a new user of",
          "readers to process the packets created by Corvidex/QWK.",
          "1) Corvidex/QWK uses it's own Q-Scan pointers to know which Message Bases that",
          "2) Corvidex/QWK supports a default transfer protocol for all of your file ",
          "A couple of things about Corvidex/QWK: (Cont)",
          "3) Corvidex/QWK supports a default Compression Type for all packet transfers.",
          "4) Sending Private E-Mail back into WWIV through Corvidex/QWK requires two"})
        EXPECT_NE(shown.find(text), std::string::npos) << text;
    std::size_t first = shown.find("Press Any Key To Continue....");
    // Fatal on purpose: npos + 1 wraps to 0, and the next search would start over from the
    // beginning.
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(shown.find("Press Any Key To Continue....", first + 1), std::string::npos);
    // Every line fits an 80-column screen without wrapping.
    for (const std::string& cut :
         {std::string("\x1b[2J\x1b[H"), std::string("Press Any Key To Continue....")})
        for (std::size_t at; (at = shown.find(cut)) != std::string::npos;)
            shown.replace(at, cut.size(), "\n");
    // Text behind the last newline is not measured. The limit is 79 because a character in column
    // 80 may already move the cursor to the next line.
    std::size_t start = 0;
    for (std::size_t end; (end = shown.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << shown.substr(start, end - start);
}

TEST_F(DoorUserFile, CountSubsCapsAtMaxSubsAndIgnoresAPartialRecord) {
    const std::string one(63, '\x01');
    static const struct {
        int records;
        std::size_t extra_bytes;
        int want;
    } cases[] = {
        {0, 0, 0}, {0, 62, 0}, {5, 10, 5}, {MAX_SUBS, 0, MAX_SUBS}, {MAX_SUBS + 7, 30, MAX_SUBS}};
    for (const auto& c : cases) {
        std::string file;
        for (int i = 0; i < c.records; ++i) file += one;
        file += std::string(c.extra_bytes, 'x');
        ASSERT_TRUE(write_file(bbs.file("DATA/SUBS.DAT"), file));
        EXPECT_EQ(count_subs(door), c.want) << c.records << " + " << c.extra_bytes;
    }
    std::filesystem::remove(bbs.file("DATA/SUBS.DAT"));
    EXPECT_EQ(count_subs(door), 0);
}

// Realignment with a changed SUBS.DAT. The caller knew the 12 demo subs with these flags.
constexpr int16_t OLD_FLAGS[12] = {0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0};

struct SyncCase {
    const char* name;
    void (*change)(std::vector<SubBoard>&);
    std::vector<int16_t> want;  // flags of the new sub list
};

SubBoard new_sub(const std::string& file_name) {
    SubBoard s;
    s.set_name("New " + file_name);
    s.set_file_name(file_name);
    return s;
}

// A flag follows its sub's file name, compared exactly; a name the caller did not know gets 1.
// Inserting FRESH at 3 puts a 1 there and moves the old flags from 3 on up one place. Subs 2 and 6
// had flag 0, so the 1 they get after a changed name shows that they count as new.
const SyncCase SYNC_CASES[] = {
    {"unchanged", [](std::vector<SubBoard>&) {}, {0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0}},
    {"insert at 3",
     [](std::vector<SubBoard>& s) { s.insert(s.begin() + 3, new_sub("FRESH")); },
     {0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0}},
    {"remove 2",
     [](std::vector<SubBoard>& s) { s.erase(s.begin() + 2); },
     {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0}},
    {"rename 6",
     [](std::vector<SubBoard>& s) { s[6].set_file_name("CLUBC2"); },
     {0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0}},
    {"swap 0 and 1",
     [](std::vector<SubBoard>& s) { std::swap(s[0], s[1]); },
     {1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0}},
    {"name in another letter case",
     [](std::vector<SubBoard>& s) { s[2].set_file_name("netchat"); },
     {0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0}},
    {"all removed", [](std::vector<SubBoard>& s) { s.clear(); }, {}},
};

TEST_F(DoorUserFile, SyncMovesFlagsWithTheirSubs) {
    const std::vector<std::string> old_names = sub_file_names(bbs);
    ASSERT_EQ(old_names.size(), 12u);
    for (const SyncCase& c : SYNC_CASES) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(bbs.file("corvidex.usr"));
        DoorUser& du = door.door_user;
        du = DoorUser{};
        du.set_name("JOHN DOE");
        du.set_known_subs(12);
        for (int i = 0; i < MAX_SUBS; ++i)
            du.set_subfile_name(i, i < 12 ? old_names[i] : "        ");
        for (int i = 0; i < MAX_SUBS; ++i) du.set_qscan(i, i < 12 ? OLD_FLAGS[i] : 7);

        std::vector<SubBoard> subs;
        ASSERT_EQ(read_subs(door, subs), 12);
        const std::vector<SubBoard> original = subs;
        c.change(subs);
        ASSERT_TRUE(
            write_file(bbs.file("DATA/SUBS.DAT"),
                       std::string(reinterpret_cast<const char*>(subs.data()), subs.size() * 63)));
        sync_door_subs(door);

        const int n = static_cast<int>(c.want.size());
        EXPECT_EQ(du.known_subs(), n);
        for (int i = 0; i < MAX_SUBS; ++i) {
            int16_t old_flag = i < 12 ? OLD_FLAGS[i] : 7;
            EXPECT_EQ(du.qscan(i), i < n ? c.want[i] : old_flag) << "index " << i;
            EXPECT_EQ(du.subfile_name(i), i < n ? subs[i].file_name() : "        ")
                << "index " << i;
        }
        EXPECT_EQ(usr(),
                  std::string(reinterpret_cast<const char*>(du.bytes.data()), du.bytes.size()));
        ASSERT_TRUE(write_file(
            bbs.file("DATA/SUBS.DAT"),
            std::string(reinterpret_cast<const char*>(original.data()), original.size() * 63)));
    }
}

TEST_F(DoorUserFile, SyncKnowsOnlyTheFirstMaxSubs) {
    find();
    std::vector<SubBoard> subs;
    ASSERT_EQ(read_subs(door, subs), 12);
    for (int i = 12; i < MAX_SUBS + 5; ++i) subs.push_back(new_sub("EXTRA" + std::to_string(i)));
    ASSERT_TRUE(
        write_file(bbs.file("DATA/SUBS.DAT"),
                   std::string(reinterpret_cast<const char*>(subs.data()), subs.size() * 63)));
    door.door_user.set_qscan(0, 0);
    sync_door_subs(door);
    EXPECT_EQ(door.door_user.known_subs(), MAX_SUBS);
    EXPECT_EQ(door.door_user.qscan(0), 0);
    EXPECT_EQ(door.door_user.subfile_name(MAX_SUBS - 1), "EXTRA" + std::to_string(MAX_SUBS - 1));
    EXPECT_EQ(usr().size(), LAYOUT.size);
}

TEST_F(DoorUserFile, WithoutSubsDatTheStoredRecordIsUsedAsItIs) {
    std::string mine = expected_new_record("JOHN DOE", sub_file_names(bbs));
    put16(mine, LAYOUT.qscan + 2 * 5, 0);
    put16(mine, LAYOUT.known_subs, 40);  // damaged: more than the door could have stored
    ASSERT_TRUE(write_file(bbs.file("corvidex.usr"), mine));
    std::filesystem::remove(bbs.file("DATA/SUBS.DAT"));
    find("");
    EXPECT_EQ(get16(usr(), LAYOUT.known_subs), 40);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(door.door_user.bytes.data()), LAYOUT.size),
              mine);

    // A new caller then gets no sub names, and the record is saved once, as created.
    std::filesystem::remove(bbs.file("corvidex.usr"));
    door_test::LocalConsole again{door};
    again.end_keys();
    find_door_user(door);
    EXPECT_EQ(usr(), expected_new_record("JOHN DOE", {}));
}

TEST_F(DoorUserFile, AFileThatWillNotOpenIsNeverReplaced) {
    // A directory where the file should be: neither opened nor replaced, and the run goes on.
    std::filesystem::create_directory(bbs.file("corvidex.usr"));
    std::string shown = find();
    EXPECT_NE(shown.find("Welcome to Corvidex/QWK!"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(bbs.file("corvidex.usr")));
    EXPECT_EQ(door.door_user.name(), "JOHN DOE");
}

// NOWRITE keeps the host's files as they are, not the door's own: a trial run's new caller is
// welcomed once as well.
TEST(DoorUserProgram, NewCallerSeesTheWelcomeOnceAcrossRuns) {
    for (const bool no_write : {false, true}) {
        SCOPED_TRACE(no_write ? "NOWRITE" : "writing");
        TestBbs bbs;
        ASSERT_TRUE(bbs.ok());
        const door_test::EnvList line = {{"CORVIDEX_COM1", "stdio"}, {"CORVIDEX_CONSOLE", "none"}};
        const std::vector<std::string> args =
            no_write ? std::vector<std::string>{"NOWRITE"} : std::vector<std::string>{};
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            door_test::DoorSession session(bbs.root(), args, line);
            if (run == 0) {
                ASSERT_TRUE(session.read_until("Press Any Key To Continue....")) << session.output;
                session.send(" ");
                ASSERT_TRUE(session.read_until("(Cont)"));
                ASSERT_TRUE(session.read_until("Press Any Key To Continue...."));
                session.send(" ");
            }
            ASSERT_TRUE(session.read_until("(Select 1-6 or Q to Quit)>\x1b[37m")) << session.output;
            session.send("Q");
            EXPECT_EQ(session.wait(), 0);
            EXPECT_EQ(session.output.find("Welcome to Corvidex/QWK!") != std::string::npos,
                      run == 0);
        }
        EXPECT_EQ(read_file(bbs.file("corvidex.usr")).size(), LAYOUT.size);
    }
}

// NOWRITE saves the caller's settings, but never by first rolling back a change a stopped door
// left in the journal: that would write the host's files.
TEST_F(DoorUserFile, NoWriteSavesButLeavesAStoppedDoorsJournalAlone) {
    find();
    std::string saved = usr();
    door.no_write = 1;
    door.door_user.set_protocol(3);
    EXPECT_EQ(save_door_user(door), 0);
    put16(saved, LAYOUT.protocol, 3);
    EXPECT_EQ(usr(), saved);

    const std::string journal = door_host_context(door).journal_path;
    const std::string left = "a stopped door's change";
    ASSERT_TRUE(write_file(journal, left));
    door.door_user.set_protocol(2);
    EXPECT_EQ(save_door_user(door), -1);
    EXPECT_EQ(usr(), saved);
    EXPECT_EQ(read_file(journal), left);
    ASSERT_TRUE(write_file(journal, ""));
}

}  // namespace
