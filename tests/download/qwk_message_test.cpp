// SPDX-License-Identifier: Apache-2.0
// MESSAGES.DAT records: text conversion and whole records as bytes, the expected bytes spelled
// out from the packet format's rules.
#include "download/qwk_message.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/email.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"

namespace {

using test_support::TempDir;

// The byte a CR LF becomes in a converted body. It is a string of its own so that expected bodies
// can be joined with +; inside a longer literal, hex digits after the escape would become part of
// it.
const std::string E3 = "\xE3";

// Needs s.size() <= n: the subtraction is unsigned, so a longer string would wrap to a huge count
// and the constructor would throw.
std::string pad(const std::string& s, std::size_t n) {
    return s + std::string(n - s.size(), ' ');
}
std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

// A header block field by field: status, number, date, time, to, from, subject, password,
// reference, blocks, active, conference (2 raw bytes), reserved.
std::string header(char status, const std::string& number, const std::string& date,
                   const std::string& time, const std::string& to, const std::string& from,
                   const std::string& subject, const std::string& blocks, uint16_t conference) {
    // Date, time and from go in unpadded, so a caller must give exactly 8, 5 and 25 bytes. The
    // parts then add up to one block: 1 + 7 + 8 + 5 + 25 + 25 + 25 + 12 + 8 + 6 + 1 + 2 + 3 = 128.
    std::string h(1, status);
    h += pad(number, 7) + date + time + pad(to, 25) + from + pad(subject, 25) + blanks(12) +
         "0       " + pad(blocks, 6) + "\xE1";
    // The conference number is binary, low byte first: conference 5 gives the bytes 05 00.
    h += static_cast<char>(conference & 0xFF);
    h += static_cast<char>(conference >> 8);
    h += "   ";
    return h;
}

// Exactly 128 bytes, 79 in the first literal and 49 in the second. SetUp has this block written to
// the file, so the first record starts at offset 128.
const std::string FIRST_BLOCK =
    "Produced by Qmail...Copyright (c) 1987 by Sparkware.  All Rights Reserved      "
    ".Above for Compatibility with Qmail              ";

// --- convert_text -------------------------------------------------------------------------

struct ConvertCase {
    const char* what;
    std::string text;
    std::string from;  // 25 bytes
    std::string date;  // 8 bytes
    std::string time;  // 5 bytes
    std::string body;  // before the blank padding
    // Counts the header block too, so the body takes (blocks - 1) * 128 bytes, and an empty text
    // gives 1 block and no body.
    int blocks;
};

// 24 characters and the CR LF, so a body can follow directly. It must stay above the tables that
// use it, because the strings of one source file are constructed in the order they are defined.
const std::string DATE_1992 = "Sat Jan 04 12:34:56 1992\r\n";

// Centring puts (80 - length) / 2 blanks before the line, rounded down, and does not count codes:
// "Title" gets 75 / 2 = 37, "Hi" behind a colour code 78 / 2 = 39, and 81 characters get none. A
// centred last line gains a line end even where the text has none. Literals are split after an
// escape such as \x03 because a following digit would otherwise be read as part of it.
const ConvertCase CONVERT_CASES[] = {
    {"three lines of 46 bytes", "JOE USER #5\r\n" + DATE_1992 + "Hello\r\n", pad("JOE USER #5", 25),
     "01-04-92", "12:34", "Hello" + E3, 2},
    {"author in upper case", "john doe #12\r\n" + DATE_1992 + "x", pad("JOHN DOE #12", 25),
     "01-04-92", "12:34", "x", 2},
    {"author cut to 25", std::string(30, 'a') + "\r\n" + DATE_1992, std::string(25, 'A'),
     "01-04-92", "12:34", "", 2},
    {"codes cleaned from author and date",
     "\x03"
     "3BOB\x01 #1\r\n\x03"
     "1Sat Jan 04 12:34:56 1992\r\nx",
     pad("BOB #1", 25), "01-04-92", "12:34", "x", 2},
    {"centred line", "A\r\n" + DATE_1992 + "\x02Title\r\nnext", pad("A", 25), "01-04-92", "12:34",
     blanks(37) + "Title" + E3 + "next", 2},
    {"centred line with a colour code",
     "A\r\n" + DATE_1992 +
         "\x02\x03"
         "1Hi\r\n",
     pad("A", 25), "01-04-92", "12:34", blanks(39) + "Hi" + E3, 2},
    {"centred line of 80 or more", "A\r\n" + DATE_1992 + "\x02" + std::string(81, 'w') + "\r\n",
     pad("A", 25), "01-04-92", "12:34", std::string(81, 'w') + E3, 2},
    {"centred last line without line end",
     "A\r\n" + DATE_1992 +
         "\x02"
         "abcd",
     pad("A", 25), "01-04-92", "12:34", blanks(38) + "abcd" + E3, 2},
    {"colour code dropped with its byte",
     "A\r\n" + DATE_1992 +
         "\x03"
         "5red",
     pad("A", 25), "01-04-92", "12:34", "red", 2},
    {"0x01 dropped, lone LF and inner CR kept",
     "A\r\n" + DATE_1992 +
         "a\x01"
         "b\nc\rd",
     pad("A", 25), "01-04-92", "12:34", "ab\nc\rd", 2},
    {"body ending in a lone CR", "A\r\n" + DATE_1992 + "abc\r", pad("A", 25), "01-04-92", "12:34",
     "abc ", 2},
    {"both Dec and Jan: the later month", "A\r\nJan Dec 31 10:00:00 1993\r\n", pad("A", 25),
     "12-31-93", "10:00", "", 2},
    {"this century's year", "A\r\nMon Dec 21 09:05:07 2026\r\n", pad("A", 25), "12-21-26", "09:05",
     "", 2},
    {"one-digit day keeps the width", "A\r\nSat Jan 4 12:34:56 1992\r\n", pad("A", 25), "01-04-92",
     "12:34", "", 2},
    {"month in any case", "A\r\nfri may 15 23:59:00 1998\r\n", pad("A", 25), "05-15-98", "23:59",
     "", 2},
    {"date line without its parts", "A\r\nsometime\r\nx", pad("A", 25), "  -  -  ", "     ", "x",
     2},
    {"lines ended by LF alone", "JOE\nSat Jan 04 12:34:56 1992\nHi", pad("JOE", 25), "01-04-92",
     "12:34", "Hi", 2},
    {"empty text", "", blanks(25), "  -  -  ", "     ", "", 1},
};

TEST(QwkConvertText, FillsHeaderAndBody) {
    for (const ConvertCase& c : CONVERT_CASES) {
        SCOPED_TRACE(c.what);
        QwkHeader h;
        std::string out;
        // The count passed in comes from the stored length alone. The returned one is what the
        // converted body really took and can be larger, as the test of many centred lines shows.
        int blocks = convert_text(c.text, record_block_count(c.text.size()), h, out);
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(h.field(qwk::FROM, qwk::FROM_LEN), c.from);
        EXPECT_EQ(h.field(qwk::DATE, qwk::DATE_LEN), c.date);
        EXPECT_EQ(h.field(qwk::TIME, qwk::TIME_LEN), c.time);
        // This has to stop the case on a mismatch: the next line pads the expected body to
        // out.size(), which fails for an output shorter than that body.
        ASSERT_EQ(out.size(), static_cast<std::size_t>(c.blocks - 1) * 128);
        EXPECT_EQ(out, pad(c.body, out.size()));
    }
}

// The date line's shortcut gives what the general rules give, and steps aside for lines of the
// layout that the general rules read otherwise.
TEST(QwkConvertText, UsualDateLineMatchesTheGeneralRules) {
    // `usual` says whether the shortcut accepts the line. It wants two digits for the day and a
    // four-digit year with nothing behind it, and it refuses days 00 and 33 and years 1899 and
    // 2199. Day 32 and unknown month names are accepted, so there the comparison with the general
    // rules matters.
    static const struct {
        const char* line;
        bool usual;
    } CASES[] = {
        {"Sat Jan 04 12:34:56 1992", true},  {"Mon Dec 21 09:05:07 2026", true},
        {"Jan Dec 31 10:00:00 1993", true},  {"fri may 15 23:59:00 1998", true},
        {"Sun Feb 32 00:00:00 2000", true},  {"Sun Feb 00 01:02:03 2000", false},
        {"Sun Feb 33 01:02:03 2000", false}, {"Sun Feb 09 01:02:03 2199", false},
        {"Sun Feb 09 01:02:03 1899", false}, {"S@t Jan 04 12:34:56 1992", false},
        {"Sat Jan  4 12:34:56 1992", false}, {"Sat Jan 04 12:34:56 19923", false},
        {"Xyz Qrs 10 11:12:13 2011", true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.line);
        const std::string_view line(c.line);
        // Left unset on purpose: they are compared only when the shortcut has accepted the line
        // and filled them.
        char date[8], time[5];
        ASSERT_EQ(usual_date_fields(line, date, time), c.usual);
        std::string padded(line);
        // The general rules get the line in a buffer filled with blanks to 80, with its true
        // length passed separately.
        padded.resize(80, ' ');
        char want_date[8], want_time[5];
        date_fields(padded, line.size(), want_date, want_time);
        if (c.usual) {
            // The arrays hold no terminating zero, so each view needs its length spelled out.
            EXPECT_EQ(std::string_view(date, 8), std::string_view(want_date, 8));
            EXPECT_EQ(std::string_view(time, 5), std::string_view(want_time, 5));
        }
    }
}

// One header block plus the length divided by 128, rounded up: 128 bytes give 1 + 1 = 2, 129 give
// 1 + 2 = 3, and 65024 = 508 * 128 gives 509.
TEST(QwkConvertText, BlockCountFollowsStoredLength) {
    static const struct {
        std::size_t length;
        int blocks;
    } CASES[] = {{0, 1}, {1, 2}, {46, 2}, {128, 2}, {129, 3}, {256, 3}, {257, 4}, {65024, 509}};
    for (const auto& c : CASES) EXPECT_EQ(record_block_count(c.length), c.blocks) << c.length;
}

TEST(QwkConvertText, CentredLinesLongerThanTheStoredTextGrowTheRecord) {
    // 69 stored bytes (2 blocks), but ten centred one-letter lines take 10 x 41 = 410 bytes:
    // cutting them to one text block would lose most of the message.
    std::string text = "A\r\n" + DATE_1992;
    std::string body;
    // Each line is 4 stored bytes, so the text has 3 + 26 + 40 = 69. Converted, each takes (80 -
    // 1) / 2 = 39 blanks, the letter and the line end.
    for (int i = 0; i < 10; ++i) {
        text += "\x02X\r\n";
        body += blanks(39) + "X" + E3;
    }
    ASSERT_EQ(text.size(), 69u);
    QwkHeader h;
    std::string out;
    // 2 blocks go in and 5 come back: 410 bytes need 4 text blocks, and the header is the fifth.
    EXPECT_EQ(convert_text(text, record_block_count(text.size()), h, out), 5);
    EXPECT_EQ(out, pad(body, 4 * 128));
}

TEST(QwkConvertText, CleanField) {
    // Codes are removed before the width is applied. The second row has five bytes and width 4:
    // cutting first would leave only the A, while cleaning first gives AB and two blanks. Its
    // literal is split because \x01A would be a single escape.
    static const struct {
        const char* in;
        std::size_t width;
        const char* out;
    } CASES[] = {
        {"Hello", 8, "Hello   "},
        {"\x01"
         "A\x03"
         "7B",
         4, "AB  "},
        {"abcdefghij", 4, "abcd"},
        {"ab\x03", 3, "ab "},  // a colour code at the very end has no byte to take
        {"", 2, "  "},
    };
    for (const auto& c : CASES) EXPECT_EQ(clean_field(c.in, c.width), c.out) << c.in;
}

// --- whole records ------------------------------------------------------------------------

// A message directory and work directory in a temp dir, the caller at level 10.
class QwkRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stored texts land in the same temp directory as messages.dat, which is why a test can
        // read a one-file text back as dir.file("1").
        le::put_text(door.host_config.bytes.data(), config_dat::MSGS_DIR, config_dat::DIR_LEN,
                     dir.path() + "/");
        // The same level selects the limits record that set_ability changes, so the two must go on
        // using CALLER_SL together.
        door.user.sl = CALLER_SL;
        door.user.name = "JANE CALLER";
        // A fatal failure in SetUp keeps the test body from running, so no test writes records to
        // a file that was not created or lacks its first block.
        ASSERT_TRUE(out.create(dir.file("messages.dat")));
        ASSERT_EQ(write_messages_header(out), 0);
    }

    // Patches the ability bits in the limits record of the caller's level: the table start, plus
    // 10 records, plus the field's offset. Only the configuration in memory changes, so a test can
    // call it between two records.
    void set_ability(uint32_t bits) {
        le::put32(
            door.host_config.bytes.data(),
            config_dat::SL_LIMITS + CALLER_SL * config_dat::SL_LIMITS_SIZE + config_dat::SL_ABILITY,
            bits);
    }

    // Stores `text` in the block store `store` and returns its reference.
    MessageRef store_text(const std::string& store, const std::string& text) {
        MessageRef ref;
        // The storage type is chosen before the write; write_text then completes the reference
        // that the caller puts into a post or mail header.
        ref.storage_type = text_store::STORAGE_BLOCKS;
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(write_text(door, store, text, ref, true).ok());
        return ref;
    }

    // Closes before reading, since the writer buffers and the end of the file may not be on disk
    // until then. It is therefore the last step of a test, after all records.
    std::string finish() {
        EXPECT_EQ(out.close(), 0);
        return test_support::read_file(dir.file("messages.dat"));
    }

    static constexpr uint8_t CALLER_SL = 10;
    // Declared before `out`, so it is destroyed after it and the directory outlives the file
    // written in it.
    TempDir dir;
    MessagesFile out;
    DoorState door;
};

// 46 stored bytes, so its record is 2 blocks: the header, and one text block with "Hello", the
// line end and 122 blanks.
const std::string HELLO_TEXT = "JOE USER #5\r\n" + DATE_1992 + "Hello\r\n";

TEST_F(QwkRecordTest, PostRecordBytes) {
    PostIndex posts;
    posts.count = 2;
    // The colour code and its digit do not count towards the field: the 25 bytes kept are "Re: the
    // meeting on Friday".
    posts.records[2].set_title(
        "\x03"
        "2Re: the meeting on Friday evening");
    // Posts are numbered from 1 and sit at the index of their number; the reference is written
    // straight into the post header's bytes.
    store_text("GENERAL", HELLO_TEXT).to_bytes(posts.records[2].message());

    TextStore store;
    ASSERT_TRUE(open_text_store(door, store, "GENERAL"));
    // 5 is the conference and 2 the post number. The result counts the header block, so the
    // position after it is the first block plus two.
    EXPECT_EQ(write_post_record(door, out, store, 5, 2, posts), 2);
    EXPECT_EQ(out.position(), 3 * 128);

    std::string expected = FIRST_BLOCK +
                           header(' ', "2", "01-04-92", "12:34", "ALL", pad("JOE USER #5", 25),
                                  "Re: the meeting on Friday", "2", 5) +
                           "Hello" + E3 + blanks(122);
    EXPECT_EQ(finish(), expected);
}

// The host ends a stored text with 0x1A; a one-file text is read whole, the end byte with it, and
// must not bring it into the packet.
TEST_F(QwkRecordTest, TheHostsEndByteStaysOutOfThePacket) {
    PostIndex posts;
    posts.count = 1;
    posts.records[1].set_title("Hi");
    MessageRef ref;
    ref.storage_type = text_store::STORAGE_FILE;
    ASSERT_TRUE(write_text(door, "GENERAL", HELLO_TEXT + "\x1A", ref, true).ok());
    // Makes sure the end byte really is in the stored file; without it the test would pass and
    // prove nothing.
    ASSERT_EQ(test_support::read_file(dir.file("1")).back(), '\x1A');
    ref.to_bytes(posts.records[1].message());
    TextStore store;
    // The result is not checked: this test writes no blocks to GENERAL, and the text lies in a
    // file of its own.
    open_text_store(door, store, "GENERAL");
    EXPECT_EQ(write_post_record(door, out, store, 5, 1, posts), 2);
    const std::string bytes = finish();
    // Skips the file's first block and the record's header, 128 bytes each.
    EXPECT_EQ(bytes.substr(256), "Hello" + E3 + blanks(122));
}

TEST_F(QwkRecordTest, LargeFileIsWholeAndHoldsNoBlocksPastItsEnd) {
    // Blocks taken ahead of the writes, where the file system does that, go back at the close.
    std::string bytes;
    // Counting numbers make the content differ along the file, so a lost, repeated or misplaced
    // piece shows in the comparison, which a single fill byte would hide.
    for (int i = 0; bytes.size() < 5'000'000; ++i) bytes += std::to_string(i) + ' ';
    out.append(bytes.data(), bytes.size());
    ASSERT_EQ(finish(), FIRST_BLOCK + bytes);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("messages.dat").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. The 64 KiB on top leave room for the file system's own
    // rounding and bookkeeping.
    EXPECT_LE(static_cast<int64_t>(st.st_blocks) * 512, st.st_size + 64 * 1024);
}

TEST_F(QwkRecordTest, UnreadablePostTextStillGetsItsRecord) {
    PostIndex posts;
    posts.count = 1;
    posts.records[1].set_title("Lost");
    MessageRef{text_store::STORAGE_BLOCKS, 0}.to_bytes(posts.records[1].message());
    TextStore store;
    open_text_store(door, store, "NOSTORE");
    // 1 block means a header alone: author, date and time stay blank and no text follows. A mail
    // whose text can't be read gets no record at all, as the mail tests show.
    EXPECT_EQ(write_post_record(door, out, store, 12, 1, posts), 1);
    EXPECT_EQ(finish(), FIRST_BLOCK + header(' ', "1", "  -  -  ", "     ", "ALL", blanks(25),
                                             "Lost", "1", 12));
}

TEST_F(QwkRecordTest, AnonymousAuthors) {
    // Blank-padded like every other field: readers show or answer zero bytes.
    const std::string hidden = "<<ANONYMOUS>>" + std::string(12, ' ');
    const std::string shown = pad("JOE USER #5", 25);
    // In these rows the author is hidden when anony has bit 0x01 or 0x02 and the caller's ability
    // lacks bit 0x4. Anony 0x04 alone hides nothing, and ability 0x4 shows the author whichever of
    // the two bits is set.
    static const struct {
        uint8_t anony;
        uint32_t ability;
        bool hidden;
    } CASES[] = {
        {0x00, 0x0, false}, {0x01, 0x0, true},  {0x02, 0x0, true},  {0x03, 0x0, true},
        {0x04, 0x0, false}, {0x01, 0x4, false}, {0x02, 0x4, false}, {0x03, 0x7, false},
    };
    const MessageRef ref = store_text("GENERAL", HELLO_TEXT);
    TextStore store;
    ASSERT_TRUE(open_text_store(door, store, "GENERAL"));
    // Expected file size: the first block, then 2 blocks for each of the 8 cases, 128 + 8 * 256 =
    // 2176.
    int64_t pos = 128;
    for (const auto& c : CASES) {
        PostIndex posts;
        posts.count = 1;
        posts.records[1].set_anony(c.anony);
        ref.to_bytes(posts.records[1].message());
        set_ability(c.ability);
        write_post_record(door, out, store, 0, 1, posts);
        pos += 2 * 128;
    }
    std::string file = finish();
    // Must stop the test on a short file, because substr throws when its start lies past the end.
    ASSERT_EQ(static_cast<int64_t>(file.size()), pos);
    for (std::size_t i = 0; i < std::size(CASES); ++i) {
        SCOPED_TRACE(i);
        // Record i starts at 128 + i * 256, so the third one (i = 2) starts at 640.
        EXPECT_EQ(file.substr(128 + i * 256 + qwk::FROM, qwk::FROM_LEN),
                  CASES[i].hidden ? hidden : shown);
    }
}

TEST_F(QwkRecordTest, MailRecordsArePrivateInConferenceZero) {
    MailHeader first, second, empty;
    first.set_title("Lunch");
    first.set_message(store_text("EMAIL", "SYSOP #1\r\n" + DATE_1992 + "Hi Jane\r\n"));
    second.set_title(
        "A subject longer than twenty-five \x03"
        "1characters");
    second.set_message(store_text("EMAIL", "bob #3\r\nMon Dec 21 09:05:07 2026\r\nOK"));
    empty.set_message(MessageRef{text_store::STORAGE_BLOCKS, 0});

    TextStore store;
    // The texts above have to be stored first: in this fixture a store exists only once something
    // was written to it.
    ASSERT_TRUE(open_text_store(door, store, "EMAIL"));
    // The number passed is one more than the one in the record: 1 is written as "0" in the number
    // field.
    EXPECT_TRUE(write_mail_record(door, out, store, first, 1));
    // A mail without readable text writes nothing, so number 2 is still free and goes to the next
    // mail. The expected file has its two records directly behind each other.
    EXPECT_FALSE(write_mail_record(door, out, store, empty, 2));
    EXPECT_TRUE(write_mail_record(door, out, store, second, 2));

    std::string expected =
        FIRST_BLOCK +
        header('+', "0", "01-04-92", "12:34", "JANE CALLER", pad("SYSOP #1", 25), "Lunch", "2", 0) +
        "Hi Jane" + E3 + blanks(120) +
        header('+', "1", "12-21-26", "09:05", "JANE CALLER", pad("BOB #3", 25),
               "A subject longer than twe", "2", 0) +
        "OK" + blanks(126);
    EXPECT_EQ(finish(), expected);
}

TEST_F(QwkRecordTest, MailWithoutEmailStoreWritesNothing) {
    MailHeader mail;
    mail.set_message(MessageRef{text_store::STORAGE_BLOCKS, 1});
    TextStore store;
    // No text was stored under EMAIL here, so there is nothing to open. The write that follows
    // must fail without leaving even a header behind.
    EXPECT_FALSE(open_text_store(door, store, "EMAIL"));
    EXPECT_FALSE(write_mail_record(door, out, store, mail, 1));
    EXPECT_EQ(finish(), FIRST_BLOCK);
}

TEST_F(QwkRecordTest, ManyRecordsThroughTheBufferLandWhereTheirPositionsSay) {
    // 254 posts of 5 blocks each: the buffered writer must neither drop nor reorder bytes.
    std::string text = "AUTHOR #1\r\n" + DATE_1992 + std::string(470, 'z');
    PostIndex posts;
    posts.count = 254;
    const MessageRef ref = store_text("BIG", text);
    // All posts share one stored text, so their records differ only in the number field, which is
    // what the check at the end looks at.
    for (int k = 1; k <= 254; ++k) ref.to_bytes(posts.records[k].message());
    TextStore store;
    ASSERT_TRUE(open_text_store(door, store, "BIG"));
    std::vector<int64_t> starts;
    for (int k = 1; k <= 254; ++k) {
        // Taken before the write, so it is the offset where this record's header must be found in
        // the finished file.
        starts.push_back(out.position());
        EXPECT_EQ(write_post_record(door, out, store, 3, k, posts), 5);
    }
    std::string file = finish();
    ASSERT_EQ(file.size(), 128u + 254u * 5 * 128);
    for (int k = 1; k <= 254; ++k) {
        std::string h = file.substr(starts[k - 1], 128);
        EXPECT_EQ(h.substr(qwk::NUMBER, qwk::NUMBER_LEN), pad(std::to_string(k), 7));
        EXPECT_EQ(h.substr(qwk::BLOCKS, qwk::BLOCKS_LEN), "5     ");
    }
}

TEST_F(QwkRecordTest, FailedWriteIsReported) {
    // The block written in SetUp is still in the buffer, so the write that fails is the one made
    // by close().
    dos::fail_nth_write(1);
    EXPECT_EQ(out.close(), -1);
    // The setting is not part of the fixture, so it is switched off here or it would reach into
    // later tests.
    dos::fail_nth_write(0);
}

}  // namespace

namespace {

TEST(QwkHeaderLayout, BlockCountField) {
    // Blanks or zeros in front and blanks or zero bytes behind are accepted. An empty field, a
    // sign, a letter or a blank between digits gives -1.
    static const struct {
        const char* field;  // 6 bytes
        long blocks;
    } CASES[] = {
        {"2     ", 2}, {"    12", 12}, {"000003", 3}, {"999999", 999999}, {"1\0\0\0\0\0", 1}};
    static const char* const BAD[] = {"      ", "-1    ", "2x    ", "1 2   ", "0x10  "};
    QwkHeader h;
    for (const auto& c : CASES) {
        // Copies the whole field by length, so the row with zero bytes arrives complete and
        // nothing of the previous case stays in the shared header.
        std::memcpy(h.bytes.data() + qwk::BLOCKS, c.field, qwk::BLOCKS_LEN);
        EXPECT_EQ(h.block_count(), c.blocks) << c.field;
    }
    for (const char* bad : BAD) {
        std::memcpy(h.bytes.data() + qwk::BLOCKS, bad, qwk::BLOCKS_LEN);
        EXPECT_EQ(h.block_count(), -1) << bad;
    }
}

// --- QWKE lines at the top of a body -------------------------------------------------------

TEST(QwkeLines, OnlyForValuesLongerThanTheirField) {
    const std::string long_subject = "A subject of more than twenty-five characters";
    const std::string long_name = "BARTHOLOMEW JOHNSON-SMITHERS #12";
    static const std::string EXACT = std::string(25, 's');
    // Lines come in the order From, To, Subject, and one more line end closes the group. The last
    // row has 75 characters: the cut at 71 keeps the blank before "tail", which is then dropped,
    // leaving 70.
    const struct {
        std::string from, to, subject, lines;
    } CASES[] = {
        {"JOE", "ALL", "Short", ""},
        {"JOE", "ALL", EXACT + "   ", ""},  // trailing blanks are not the value
        {"JOE", "ALL", long_subject, "Subject: " + long_subject + E3 + E3},
        {long_name, "ALL", "Short", "From: " + long_name + E3 + E3},
        {long_name, "A CALLER WITH A VERY LONG NAME", long_subject,
         "From: " + long_name + E3 + "To: A CALLER WITH A VERY LONG NAME" + E3 +
             "Subject: " + long_subject + E3 + E3},
        // Readers take 71 characters and show more as a body line: cut there, blanks and all.
        {"JOE", "ALL", std::string(90, 'x'), "Subject: " + std::string(71, 'x') + E3 + E3},
        {"JOE", "ALL", std::string(70, 'x') + " tail",
         "Subject: " + std::string(70, 'x') + E3 + E3},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(qwke_lines(c.from, c.to, c.subject), c.lines) << c.subject;
}

TEST_F(QwkRecordTest, QwkeLinesHeadTheBodyOfLongValues) {
    // Has to be set before the first record. It is off by default: PostRecordBytes has a title
    // over 25 characters too and expects no Subject line.
    out.qwke = true;
    const std::string title = "Re: the meeting on Friday evening, and after";
    PostIndex posts;
    posts.count = 3;
    posts.records[1].set_title(title);
    store_text("GENERAL", HELLO_TEXT).to_bytes(posts.records[1].message());
    // An author longer than the field; the second time hidden, so never named.
    const std::string author = "BARTHOLOMEW JOHNSON-SMITHERS #12";
    const std::string centred =
        "Bartholomew Johnson-Smithers #12\r\n" + DATE_1992 + "\x02Title\r\n";
    store_text("GENERAL", centred).to_bytes(posts.records[2].message());
    // Copied after the reference was stored, so both posts point to the same text; only the copy
    // is then made anonymous and given a title.
    posts.records[3] = posts.records[2];
    posts.records[3].set_anony(0x01);
    posts.records[3].set_title("Short");
    TextStore store;
    ASSERT_TRUE(open_text_store(door, store, "GENERAL"));
    EXPECT_EQ(write_post_record(door, out, store, 0, 1, posts), 2);
    EXPECT_EQ(write_post_record(door, out, store, 0, 2, posts), 2);
    EXPECT_EQ(write_post_record(door, out, store, 0, 3, posts), 2);
    MailHeader mail;
    mail.set_title("Short title");
    mail.set_message(store_text("EMAIL", "SYSOP #1\r\n" + DATE_1992 + "Hi\r\n"));
    // Post records are addressed to ALL, so the long name matters only for the mail: the header
    // keeps its first 25 characters and the To line has all 33.
    door.user.name = "JANE CALLER WITH A NAME THAT LONG";
    TextStore mail_store;
    ASSERT_TRUE(open_text_store(door, mail_store, "EMAIL"));
    EXPECT_TRUE(write_mail_record(door, out, mail_store, mail, 1));

    const std::string subject_line = "Subject: " + title + E3 + E3;
    const std::string from_line = "From: " + author + E3 + E3;
    const std::string to_line = "To: JANE CALLER WITH A NAME THAT LONG" + E3 + E3;
    const std::string centred_body = blanks(37) + "Title" + E3;
    // The added lines take their room from the block's blanks: in the first record 55 bytes of
    // Subject line and 6 of body leave 67. The third record has no From line, which would give the
    // hidden author away.
    const std::string expected =
        FIRST_BLOCK +
        header(' ', "1", "01-04-92", "12:34", "ALL", pad("JOE USER #5", 25), title.substr(0, 25),
               "2", 0) +
        subject_line + "Hello" + E3 + blanks(128 - subject_line.size() - 6) +
        header(' ', "2", "01-04-92", "12:34", "ALL", author.substr(0, 25), "", "2", 0) + from_line +
        centred_body + blanks(128 - from_line.size() - centred_body.size()) +
        header(' ', "3", "01-04-92", "12:34", "ALL", pad("<<ANONYMOUS>>", 25), "Short", "2", 0) +
        centred_body + blanks(128 - centred_body.size()) +
        header('+', "0", "01-04-92", "12:34", "JANE CALLER WITH A NAME T", pad("SYSOP #1", 25),
               "Short title", "2", 0) +
        to_line + "Hi" + E3 + blanks(128 - to_line.size() - 3);
    EXPECT_EQ(finish(), expected);
}

}  // namespace
