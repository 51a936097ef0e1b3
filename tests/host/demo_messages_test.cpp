// SPDX-License-Identifier: Apache-2.0
// The demo BBS's message base: posts, texts and mail that agree with each other and with the
// counts in STATUS.DAT and USER.LST, and block stores without shared or dangling blocks.
#include "tools/mkbbs/demo_messages.h"

#include <gtest/gtest.h>

#include <bitset>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/email.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"

using namespace test_support;
using namespace text_store;

namespace {

// Every live text of a block store lies on blocks the table marks used, and no block belongs to
// two texts. Returns "" or what is wrong.
std::string check_store(const TextStore& store, const std::vector<MessageRef>& refs) {
    // One set serves all the refs, so a block counts as shared whether two texts meet in it or one
    // text is named twice. With chains 3, 5 and then 5, the second text reports "block 5 shared".
    std::bitset<BLOCK_TABLE_ENTRIES> owned;
    for (const MessageRef& r : refs) {
        // Texts kept as files have no chain in the block table.
        if (r.storage_type != STORAGE_BLOCKS) continue;
        std::array<uint16_t, MAX_TEXT_BLOCKS> blocks{};
        const int n = text_chain(store.table(), r.location, blocks);
        // This return must come before the next check, which reads blocks[n - 1].
        if (n == 0) return "a text without blocks at " + std::to_string(r.location);
        if (store.table()[blocks[n - 1]] != BLOCK_LAST)
            return "a chain without its last mark at " + std::to_string(r.location);
        for (int i = 0; i < n; ++i) {
            if (owned[blocks[i]]) return "block " + std::to_string(blocks[i]) + " shared";
            owned[blocks[i]] = true;
        }
    }
    return "";
}

// The host text's first two lines: an author and a date line naming the header's date.
void expect_host_text(const std::string& text, uint32_t date, const std::string& where) {
    // ASSERT in a void helper leaves only the helper; the calling test goes on with its next post.
    const std::size_t a = text.find("\r\n");
    ASSERT_NE(a, std::string::npos) << where;
    const std::size_t d = text.find("\r\n", a + 2);
    ASSERT_NE(d, std::string::npos) << where;
    std::time_t t = date;
    std::tm tm{};
    // UTC keeps the expected line the same in whatever time zone the test runs.
    gmtime_r(&t, &tm);
    char want[40];
    std::strftime(want, sizeof want, "%a %b %d %H:%M:%S %Y", &tm);
    // Both ends skip a two-byte CR LF. With the first at 2 and a 24-character date such as "Fri
    // Apr 17 13:05:09 1992", the second is at 28 and substr(4, 24) cuts out just the date.
    EXPECT_EQ(text.substr(a + 2, d - a - 2), want) << where;
}

// The two lists count differently: post k is index.records[k] but texts[k - 1].
struct SubTexts {
    int posts = -1;  // -1: no index
    std::vector<std::string> texts;
    PostIndex index;
};

// Reads every sub of this edition: its index and its texts through one opened store each.
std::vector<SubTexts> read_base(const DoorState& door, uint32_t& last_serial) {
    std::vector<SubBoard> subs;
    read_subs(door, subs);
    // Sized up front, so a sub without an index still keeps its place and the demo::SUB_ constants
    // stay valid positions.
    std::vector<SubTexts> all(subs.size());
    // Set once for the whole base, not for each sub: serials must rise across subs too. If one sub
    // ends at 12, the next sub's first post needs 13 or more.
    last_serial = 0;
    for (std::size_t s = 0; s < subs.size(); ++s) {
        SubTexts& st = all[s];
        st.posts = read_post_index(door, subs[s], st.index);
        if (st.posts < 0) continue;
        TextStore store;
        // The result is not asserted, because one demo sub has no store on purpose. Its posts
        // still push an empty text each, which keeps texts in step with the index.
        open_text_store(door, store, subs[s].file_name());
        std::vector<MessageRef> refs;
        for (int k = 1; k <= st.posts; ++k) {
            const PostHeader& h = st.index.records[static_cast<std::size_t>(k)];
            EXPECT_GT(h.qscan_number(), last_serial) << "sub " << s << " post " << k;
            last_serial = h.qscan_number();
            refs.push_back(MessageRef::from_bytes(h.message()));
            st.texts.push_back(store.read_text(refs.back()));
        }
        if (store.is_open()) {
            EXPECT_EQ(check_store(store, refs), "") << subs[s].file_name();
        }
    }
    return all;
}

TEST(DemoMessages, PostsInEveryKindOfSub) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    uint32_t last_serial = 0;
    const std::vector<SubTexts> base = read_base(door, last_serial);
    // Must hold before the loops below index base by the demo constants.
    ASSERT_EQ(base.size(), static_cast<std::size_t>(demo::SUB_COUNT));

    for (int s = 0; s < demo::SUB_COUNT; ++s) {
        const SubTexts& st = base[static_cast<std::size_t>(s)];
        if (s == demo::SUB_NO_INDEX) {
            EXPECT_EQ(st.posts, -1);
            continue;
        }
        // Fatal, since the loop and the later lookups in texts rely on this count.
        ASSERT_EQ(st.posts, demo::SUB_POSTS[s]) << s;
        for (int k = 1; k <= st.posts; ++k) {
            const std::string& text = st.texts[static_cast<std::size_t>(k - 1)];
            if (s == demo::SUB_NO_STORE) {
                EXPECT_EQ(text, "") << k;  // the store is missing: the posts have no texts
                continue;
            }
            expect_host_text(text, st.index.records[static_cast<std::size_t>(k)].date(),
                             "sub " + std::to_string(s));
        }
    }
    std::vector<SubBoard> subs;
    read_subs(door, subs);
    // One post short of the sub's limit: a limit of 50 means 49 posts here.
    EXPECT_EQ(base[demo::SUB_NEAR_FULL].posts, subs[demo::SUB_NEAR_FULL].max_posts() - 1);
    EXPECT_FALSE(file_exists(bbs.file("MSGS/NOSTORE.DAT")));

    HostStatus status;
    ASSERT_TRUE(read_host_status(door, status).ok());
    // STATUS.DAT holds the next serial to give out. Serials rise through the whole base, so the
    // last one read is also the highest: after 40 it must say 41.
    EXPECT_EQ(status.qscan_serial(), last_serial + 1);

    // The general sub holds each kind of text the packet writer meets.
    const SubTexts& g = base[demo::SUB_GENERAL];
    // Takes post numbers from 1, as the index does; the lookups in g.texts below subtract one.
    auto ref_of = [&](int k) {
        return MessageRef::from_bytes(g.index.records[static_cast<std::size_t>(k)].message());
    };
    EXPECT_EQ(ref_of(demo::GENERAL_FILE_POST).storage_type, STORAGE_FILE);
    EXPECT_EQ(ref_of(demo::GENERAL_DIR_POST).storage_type, STORAGE_FILE_IN_DIR);
    EXPECT_EQ(g.texts[demo::GENERAL_FILE_POST - 1].back(),
              static_cast<char>(TEXT_END));  // one-file texts keep it
    // Longer than four blocks can hold, so in a block store its chain would need at least five.
    EXPECT_GT(g.texts[demo::GENERAL_LONG_POST - 1].size(), 4u * BLOCK_SIZE);
    EXPECT_EQ(g.index.records[demo::GENERAL_ANONYMOUS_POST].anony(), POST_ANONYMOUS);
    std::string all;
    // Joined because each code may stand in a different post.
    for (const std::string& t : g.texts) all += t;
    for (char code : {'\x01', '\x02', '\x03'})
        EXPECT_NE(all.find(code), std::string::npos) << int(code);
    EXPECT_NE(all.find(" 1992\r\n"), std::string::npos);
    EXPECT_NE(all.find(" 2024\r\n"), std::string::npos);
}

TEST(DemoMessages, MailAndNoticesAgreeWithUserCounts) {
    TestBbs bbs;
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    std::vector<MailHeader> mail;
    // Rules out both an empty file and the -1 of an unreadable one.
    ASSERT_GT(read_mail_headers(door, mail), 0);

    TextStore store;
    ASSERT_TRUE(open_text_store(door, store, EMAIL_STORE));
    std::vector<MessageRef> refs;
    bool free_record = false;
    for (const MailHeader& h : mail) {
        // A free record names no live text, so its reference must not reach check_store; the demo
        // has to contain at least one such record.
        if (h.is_free()) {
            free_record = true;
            continue;
        }
        refs.push_back(h.message());
        expect_host_text(store.read_text(h.message()), h.date(), h.title());
    }
    EXPECT_TRUE(free_record);
    EXPECT_EQ(check_store(store, refs), "");

    // These are positions in mail, not headers.
    const std::vector<int> mine = personal_mail(mail, demo::CALLER_USER);
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(demo::CALLER_MAILS));
    int remote = 0, hidden = 0;
    for (int i : mine) {
        remote += mail[static_cast<std::size_t>(i)].from_sys() == demo::REMOTE_MAIL_NODE;
        hidden += (mail[static_cast<std::size_t>(i)].anony() & MAIL_HIDE_READER) != 0;
    }
    EXPECT_EQ(remote, 1);
    EXPECT_EQ(hidden, 1);

    // Users count from 1, so entry 0 stands for nobody and the size is one more than the user
    // count.
    std::vector<bool> notified(demo::USER_COUNT + 1, false);
    const std::string smw = read_file(bbs.file("DATA/SMW.DAT"));
    // Stops before a partial record at the end, so memcpy copies whole records only.
    for (std::size_t off = 0; off + smw_dat::RECORD_SIZE <= smw.size();
         off += smw_dat::RECORD_SIZE) {
        ShortMessage m;
        std::memcpy(m.bytes.data(), smw.data() + off, smw_dat::RECORD_SIZE);
        if (!m.is_free()) notified[m.to_user()] = true;
    }
    for (int n = 1; n <= demo::USER_COUNT; ++n) {
        // Refills door.user and door.host_user, which the checks below read for user n.
        ASSERT_EQ(bbs.load_user(n), 0);
        EXPECT_EQ(door.user.mail_waiting, personal_mail(mail, n).size()) << n;
        const uint32_t flags = le::get32(door.host_user.bytes.data(), user_lst::STATUS_FLAGS);
        // Compared as two truths, so a flag without a notice fails just like a notice without its
        // flag.
        EXPECT_EQ((flags & user_lst::STATUS_SHORT_MESSAGE) != 0, notified[n]) << n;
    }
}

TEST(DemoMessages, LargeBaseFitsTheStores) {
    DemoOptions o = TestBbs::default_options();
    // Must be set before TestBbs is built from these options.
    o.large = true;
    TestBbs bbs(o);
    DoorState& door = bbs.state();
    ASSERT_TRUE(bbs.ok());
    uint32_t last_serial = 0;
    const std::vector<SubTexts> base = read_base(door, last_serial);
    ASSERT_EQ(base.size(), static_cast<std::size_t>(MAX_SUBS));
    std::size_t longest = 0;
    // Starts after the standard subs, whose post counts differ and have their own test above.
    for (std::size_t s = demo::SUB_COUNT; s < base.size(); ++s) {
        ASSERT_EQ(base[s].posts, demo::LARGE_SUB_POSTS) << s;
        for (const std::string& t : base[s].texts) longest = std::max(longest, t.size());
    }
    // One text of this size anywhere in the added subs is enough.
    EXPECT_GT(longest, 30000u);
    std::vector<MailHeader> mail;
    read_mail_headers(door, mail);
    // The large base adds to the caller's standard mails rather than replacing them.
    EXPECT_EQ(personal_mail(mail, demo::CALLER_USER).size(),
              static_cast<std::size_t>(demo::CALLER_MAILS + demo::LARGE_EXTRA_MAILS));
}

}  // namespace
