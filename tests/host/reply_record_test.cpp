// SPDX-License-Identifier: Apache-2.0
// The record of imported replies: whole records kept for their days, read and written only
// within a change, so a rolled-back change leaves the file as it was.
#include "host/reply_record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dos_fs.h"
#include "tests/support/test_support.h"

namespace {

namespace fl = fingerprint_layout;
constexpr std::time_t NOW = 1'800'000'000;

struct Scratch {
    test_support::TempDir dir;
    HostContext ctx;
    Scratch() {
        ctx.data_dir = dir.path() + "/";
        ctx.msgs_dir = dir.path() + "/";
        ctx.journal_path = dir.path() + "/CORVIDEX.JNL";
    }
    std::string path(int user) const { return fingerprint_path(dir.path() + "/", user); }
    std::string file(int user) const {
        char name[32];
        std::snprintf(name, sizeof name, "%s/U%05d.FPR", FINGERPRINT_DIR, user);
        return dir.file(name);
    }
    void make_dir() const { ASSERT_EQ(dos::make_dir(dir.file(FINGERPRINT_DIR)), 0); }
};

std::string record_bytes(const Fingerprint& f, uint8_t kind, int user, std::time_t when) {
    std::string r(fl::RECORD_SIZE, '\0');
    encode_fingerprint(reinterpret_cast<uint8_t*>(r.data()), f, kind, user, when);
    return r;
}

TEST(ReplyRecord, FileOfWholeRecordsKeptForItsDays) {
    Scratch s;
    s.make_dir();
    const Fingerprint a{1, 2}, b{3, 4}, old{5, 6}, c{7, 8};
    {
        HostTransaction tx(s.ctx);
        ASSERT_TRUE(tx.begin().ok());
        ReplyRecord r;
        ASSERT_TRUE(r.load(tx, s.path(7), 7, 90, NOW).ok());  // made when missing
        ASSERT_TRUE(r.append(tx, old, fl::KIND_REPLY, NOW - 100 * 86400).ok());
        ASSERT_TRUE(r.append(tx, a, fl::KIND_REPLY, NOW).ok());
        ASSERT_TRUE(r.append(tx, b, fl::KIND_PACKET, NOW).ok());
        EXPECT_TRUE(r.contains(a));  // at once: the same reply twice in one packet is found
        ASSERT_TRUE(tx.commit().ok());
    }
    std::string bytes = test_support::read_file(s.file(7));
    ASSERT_EQ(bytes.size(), 96u);
    // A cut-off write leaves a tail that is no record; the next record goes where it starts.
    test_support::write_file(s.file(7), bytes + std::string(bytes, 32, 20));
    {
        HostTransaction tx(s.ctx);
        ASSERT_TRUE(tx.begin().ok());
        ReplyRecord r;
        ASSERT_TRUE(r.load(tx, s.path(7), 7, 90, NOW).ok());
        EXPECT_TRUE(r.contains(a));
        EXPECT_FALSE(r.contains(b));  // a packet's fingerprint is not a reply's
        EXPECT_TRUE(r.contains_packet(b));
        EXPECT_FALSE(r.contains(old));  // older than 90 days
        ASSERT_TRUE(r.append(tx, c, fl::KIND_REPLY, NOW).ok());
        ASSERT_TRUE(tx.commit().ok());
    }
    bytes = test_support::read_file(s.file(7));
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(bytes.substr(96), record_bytes(c, fl::KIND_REPLY, 7, NOW));

    // A damaged record is passed over, the others still count; another caller's file is not his.
    bytes[32 + fl::HASH] ^= 0x40;
    test_support::write_file(s.file(7), bytes);
    HostTransaction tx(s.ctx);
    ASSERT_TRUE(tx.begin().ok());
    ReplyRecord r;
    ASSERT_TRUE(r.load(tx, s.path(7), 7, 90, NOW).ok());
    EXPECT_FALSE(r.contains(a));
    EXPECT_TRUE(r.contains(c));
    ReplyRecord stray;
    test_support::write_file(s.file(8), bytes);
    ASSERT_TRUE(stray.load(tx, s.path(8), 8, 90, NOW).ok());
    EXPECT_EQ(stray.size(), 0u);
    // Kept for one day only, yesterday's entries are gone.
    ASSERT_TRUE(r.load(tx, s.path(7), 7, 1, NOW + 2 * 86400).ok());
    EXPECT_EQ(r.size(), 0u);
}

TEST(ReplyRecord, ADamagedRecordAnywhereIsPassedOverAlone) {
    // Records are read in pieces of 8192 and checked four at a time in batches of 64, the last
    // few of a batch one by one: a damaged one in any place, first or last of its group, batch or
    // piece, is the only one passed over.
    Scratch s;
    s.make_dir();
    constexpr uint64_t N = 8192 + 70;
    std::string whole;
    for (uint64_t i = 0; i < N; ++i) whole += record_bytes({i + 1, i}, fl::KIND_REPLY, 3, NOW);
    // The sum of one record in each place, then each summed byte of one record in turn after the
    // kind, format and caller (the time and the hash would still decode).
    std::vector<std::pair<std::size_t, std::size_t>> cases;
    for (std::size_t piece : {0u, 8192u})
        for (std::size_t d : {0u, 3u, 4u, 7u, 8u, 9u, 63u, 64u, 67u, 68u, 69u})
            cases.emplace_back(piece + d, fl::CHECK);
    cases.emplace_back(8191, fl::CHECK);
    for (std::size_t at = fl::RECORDED; at < fl::CHECK; ++at) cases.emplace_back(21, at);
    for (const auto& [damaged, at] : cases) {
        SCOPED_TRACE(testing::Message() << damaged << " at byte " << at);
        std::string bytes = whole;
        bytes[damaged * fl::RECORD_SIZE + at] ^= 0x01;
        test_support::write_file(s.file(3), bytes);
        HostTransaction tx(s.ctx);
        ASSERT_TRUE(tx.begin().ok());
        ReplyRecord r;
        ASSERT_TRUE(r.load(tx, s.path(3), 3, 90, NOW).ok());
        EXPECT_EQ(r.size(), N - 1);
        for (uint64_t i = 0; i < N; ++i) EXPECT_EQ(r.contains({i + 1, i}), i != damaged) << i;
    }
}

TEST(ReplyRecord, ExpiredEntriesAreCutOutWithinTheChange) {
    Scratch s;
    s.make_dir();
    std::string bytes;
    // More expired records than one piece of the read holds: the live ones start in the second.
    for (uint64_t i = 0; i < 9000; ++i)
        bytes += record_bytes({i, i}, fl::KIND_REPLY, 9, NOW - 200 * 86400);
    for (uint64_t i = 0; i < 10; ++i) bytes += record_bytes({i, ~i}, fl::KIND_REPLY, 9, NOW);
    test_support::write_file(s.file(9), bytes);
    {
        // Rolled back, the cut leaves the file whole: nothing of a record is lost.
        HostTransaction tx(s.ctx);
        ASSERT_TRUE(tx.begin().ok());
        ReplyRecord r;
        ASSERT_TRUE(r.load(tx, s.path(9), 9, 90, NOW).ok());
        EXPECT_EQ(r.size(), 10u);
        tx.rollback();
    }
    EXPECT_EQ(test_support::read_file(s.file(9)), bytes);
    HostTransaction tx(s.ctx);
    ASSERT_TRUE(tx.begin().ok());
    ReplyRecord r;
    ASSERT_TRUE(r.load(tx, s.path(9), 9, 90, NOW).ok());
    EXPECT_TRUE(r.contains({3, ~uint64_t{3}}));
    ASSERT_TRUE(tx.commit().ok());
    EXPECT_EQ(test_support::read_file(s.file(9)), bytes.substr(9000 * fl::RECORD_SIZE));
}

TEST(ReplyRecord, AppendRolledBackLeavesNothingAndNoWriteWritesNothing) {
    Scratch s;
    s.make_dir();
    const std::string before = record_bytes({1, 1}, fl::KIND_REPLY, 4, NOW);
    test_support::write_file(s.file(4), before);
    {
        HostTransaction tx(s.ctx);
        ASSERT_TRUE(tx.begin().ok());
        ReplyRecord r;
        ASSERT_TRUE(r.load(tx, s.path(4), 4, 90, NOW).ok());
        ASSERT_TRUE(r.append(tx, {2, 2}, fl::KIND_REPLY, NOW).ok());
    }  // not committed
    EXPECT_EQ(test_support::read_file(s.file(4)), before);

    HostContext no_write = s.ctx;
    no_write.no_write = true;
    HostTransaction tx(no_write);
    ASSERT_TRUE(tx.begin().ok());
    ReplyRecord r, none;
    ASSERT_TRUE(r.load(tx, s.path(4), 4, 90, NOW).ok());
    EXPECT_TRUE(r.contains({1, 1}));
    ASSERT_TRUE(r.append(tx, {2, 2}, fl::KIND_REPLY, NOW).ok());
    ASSERT_TRUE(none.load(tx, s.path(5), 5, 90, NOW).ok());  // no file yet: none is made
    ASSERT_TRUE(none.append(tx, {2, 2}, fl::KIND_REPLY, NOW).ok());
    ASSERT_TRUE(tx.commit().ok());
    EXPECT_EQ(test_support::read_file(s.file(4)), before);
    EXPECT_FALSE(dos::file_exists(s.file(5)));
}

TEST(ReplyRecord, SetFindsWhatWentInAndNothingElse) {
    FingerprintSet set;
    EXPECT_FALSE(set.contains({1, 1}));
    for (uint64_t i = 1; i <= 50000; ++i) set.insert({i * 0x9e3779b97f4a7c15ull, i});
    set.insert({0, 0});  // looks like an empty slot, still a fingerprint
    set.insert({0, 0});
    EXPECT_EQ(set.size(), 50001u);
    for (uint64_t i = 1; i <= 50000; i += 7)
        EXPECT_TRUE(set.contains({i * 0x9e3779b97f4a7c15ull, i})) << i;
    EXPECT_TRUE(set.contains({0, 0}));
    EXPECT_FALSE(set.contains({0x9e3779b97f4a7c15ull, 2}));  // same low word, other high word
    EXPECT_FALSE(set.contains({12345, 0}));
}

}  // namespace
