// SPDX-License-Identifier: Apache-2.0
// The vector body converter against the scalar reference, byte for byte: on every text of the
// demo BBS and of the large coded one, and on the rules' corner cases at every alignment.
#include "download/qwk_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "download/qwk_message.h"
#include "host/email.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"
#include "tools/mkbbs/demo_messages.h"

namespace {

using test_support::TestBbs;

// "" when the vector converter gives the reference's bytes from `body_at` with `room`, else
// what differs. With too little room it must say so rather than cut the body.
std::string compare(const std::string& text, std::size_t body_at, std::size_t room) {
    std::string expected;
    qwk_text::convert_body_scalar(text, body_at, expected);
    std::string got(room, '\0');
    const std::size_t n = qwk_text::convert_body(text, body_at, got.data(), room);
    if (n == qwk_text::BODY_TOO_LONG)
        return expected.size() <= room ? "wanted more room than " + std::to_string(room) : "";
    if (n != expected.size())
        return "length " + std::to_string(n) + ", expected " + std::to_string(expected.size());
    for (std::size_t i = 0; i < n; ++i)
        if (got[i] != expected[i]) return "first difference at byte " + std::to_string(i);
    return "";
}

// Where the body starts: after the author and date lines (the demo's lines end in CR LF).
std::size_t body_start(const std::string& text) {
    std::size_t at = text.find("\r\n");
    if (at != std::string::npos) at = text.find("\r\n", at + 2);
    return at == std::string::npos ? text.size() : at + 2;
}

// Every post text of every sub and every mail text of the BBS made current.
std::vector<std::string> all_texts(const DoorState& door) {
    std::vector<std::string> texts;
    std::vector<SubBoard> subs;
    read_subs(door, subs);
    for (const SubBoard& sub : subs) {
        PostIndex index;
        const int posts = read_post_index(door, sub, index);
        TextStore store;
        open_text_store(door, store, sub.file_name());
        for (int k = 1; k <= posts; ++k)
            texts.push_back(store.read_text(
                MessageRef::from_bytes(index.records[static_cast<std::size_t>(k)].message())));
    }
    std::vector<MailHeader> mail;
    read_mail_headers(door, mail);
    for (const MailHeader& m : mail) texts.push_back(read_text(door, EMAIL_STORE, m.message()));
    return texts;
}

void check_fixture(const DemoOptions& options, std::size_t& coded_texts) {
    TestBbs bbs(options);
    ASSERT_TRUE(bbs.ok());
    const std::vector<std::string> texts = all_texts(bbs.state());
    ASSERT_FALSE(texts.empty());
    coded_texts = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::string& text = texts[t];
        if (text.find('\x03') != std::string::npos) ++coded_texts;
        const std::size_t body_at = body_start(text);
        const std::size_t record_room =
            static_cast<std::size_t>(record_block_count(text.size()) - 1) * qwk::BLOCK_SIZE;
        ASSERT_EQ(compare(text, body_at, record_room), "") << "text " << t;
        ASSERT_EQ(compare(text, 0, qwk_text::body_room_bound(text.size())), "") << "text " << t;
    }
}

TEST(QwkText, VectorConverterMatchesReferenceOnTheFixtures) {
    std::size_t coded = 0;
    check_fixture(TestBbs::default_options(), coded);
    EXPECT_GT(coded, 0u);  // the demo's colour test posts
    DemoOptions large = TestBbs::default_options();
    large.large = true;
    large.coded = true;
    check_fixture(large, coded);
    // every post of the large subs
    EXPECT_GE(coded, static_cast<std::size_t>(MAX_SUBS - demo::SUB_COUNT) * demo::LARGE_SUB_POSTS);
}

TEST(QwkText, CodedFixtureLooksLikeRealPosts) {
    DemoOptions o = TestBbs::default_options();
    o.large = o.coded = true;
    TestBbs bbs(o);
    ASSERT_TRUE(bbs.ok());
    std::size_t lines = 0, codes = 0, centred = 0;
    for (const std::string& text : all_texts(bbs.state())) {
        for (char c : text) {
            lines += c == '\n';
            codes += c == '\x03';
            centred += c == '\x02';
        }
    }
    // A code or two a line, some of the lines centred.
    EXPECT_GT(codes, lines);
    EXPECT_LT(codes, 3 * lines);
    EXPECT_GT(centred, lines / 20);
}

// Corner cases of the rules, each tried behind 0 to 40 filler bytes so that every rule byte
// meets every position of a vector step.
struct EdgeCase {
    const char* what;
    std::string body;
};
const EdgeCase EDGE_CASES[] = {
    {"colour code as the last byte", "some text\x03"},
    {"colour byte is a CR", "a\x03\r\nb\r\n"},
    {"colour byte is a code",
     "a\x03\x03"
     "5b\x03\x02"
     "c\r\n"},
    {"lone CR at the end", "text\r"},
    {"lone CR and lone LF", "a\rb\nc\r\r\n"},
    {"dropped bytes", "\x01\x01x\x01\r\x01\n"},
    {"centred line with colour",
     "\x02\x03"
     "4Centred in colour\r\nnext\r\n"},
    {"centred line ending in a lone LF", "\x02Title\nnext"},
    {"centred line whose colour byte is its CR",
     "\x02"
     "ab\x03\rcd\r\nz"},
    {"centred line ending at a colour code",
     "\x02"
     "abc\x03"},
    {"centring code last", "abc\x02"},
    {"centred line over 80 bytes", "\x02" + std::string(100, 'w') +
                                       "\x03"
                                       "1" +
                                       std::string(20, 'v') + "\r\nafter\r\n"},
    {"drop code inside a centred line",
     "\x02"
     "a\x01"
     "b\r\n"},
    {"runs of every length",
     "1\x03"
     "1"
     "22\x03"
     "2"
     "333\x03"
     "3"
     "4444\x03"
     "4"
     "55555\x03"
     "5"
     "666666"
     "\x03"
     "6"
     "7777777\x03"
     "7"
     "88888888888888888888\x03"
     "0"
     "9999999999999999999999999999999\r\n"},
};

TEST(QwkText, VectorConverterMatchesReferenceOnEdgeCases) {
    for (const EdgeCase& c : EDGE_CASES) {
        for (std::size_t lead = 0; lead <= 40; ++lead) {
            const std::string text =
                std::string(lead, '-') + c.body + std::string(lead % 3 * 17, '+');
            for (std::size_t room :
                 {text.size() - lead, qwk_text::body_room_bound(text.size() - lead)})
                EXPECT_EQ(compare(text, lead, room), "")
                    << c.what << ", lead " << lead << ", room " << room;
        }
    }
}

TEST(QwkText, CentredLinesBeyondTheRoomAreReportedNotCut) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "\x02x\r\n";  // 4 bytes each, 41 converted
    std::string out(text.size(), '\0');
    EXPECT_EQ(qwk_text::convert_body(text, 0, out.data(), out.size()), qwk_text::BODY_TOO_LONG);
    EXPECT_EQ(compare(text, 0, qwk_text::body_room_bound(text.size())), "");
}

}  // namespace
