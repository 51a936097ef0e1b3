// The commit after a delivered packet on the demo caller's mail: which records go, which texts
// are freed, the read notices, and the order that keeps a crash from hurting live mail.
#include "download/commit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/email.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/core/local_console.h"
#include "tests/support/test_support.h"

namespace {

using test_support::TestBbs;

std::vector<MailHeader> mail_now() {
    std::vector<MailHeader> mail;
    read_mail_headers(mail);
    return mail;
}

// Whether the e-mail store's table still holds the text's first block.
bool text_held(const MessageRef& ref) {
    TextStore store;
    if (!open_text_store(store, EMAIL_STORE) || ref.location >= text_store::BLOCK_TABLE_ENTRIES)
        return false;
    return store.table()[ref.location] != text_store::BLOCK_FREE;
}

struct Committed {
    TestBbs bbs;
    door_test::LocalConsole screen;
    std::vector<MailHeader> before;
    Committed() {
        bbs.load_user(demo::CALLER_USER);
        door.door_user.set_delete_email(1);
        door.packet_delivered = true;
        before = mail_now();
        // What the packet carried: the caller's mail as the scan found it.
        for (int i : personal_mail(before, demo::CALLER_USER))
            door.packed_mail.push_back(before[static_cast<std::size_t>(i)]);
    }
};

TEST(Commit, NothingDeletedUnlessADeliveredPacketAsksForIt) {
    static const struct {
        const char* why;
        bool delivered;
        int16_t delete_email;
        uint8_t mail_waiting;
    } cases[] = {
        {"mail is kept by choice", true, 0, 4},
        {"no packet was delivered (a reply upload's save)", false, 1, 4},
        {"no mail was waiting at start", true, 1, 0},
    };
    for (const auto& c : cases) {
        Committed t;
        door.packet_delivered = c.delivered;
        door.door_user.set_delete_email(c.delete_email);
        door.user.mail_waiting = c.mail_waiting;
        auto tree = test_support::snapshot_tree(t.bbs.root());
        t.screen.shown();
        commit_download(door, demo::CALLER_USER);
        EXPECT_NE(t.screen.shown().find("Writing Updated Q-Scan Pointers..."), std::string::npos)
            << c.why;
        EXPECT_EQ(test_support::diff_trees(tree, test_support::snapshot_tree(t.bbs.root())), "")
            << c.why;
        EXPECT_FALSE(door.packet_delivered) << c.why;
    }
}

TEST(Commit, DeletesTheCallersMailAndNotifiesLocalSenders) {
    Committed t;
    const std::vector<int> mine = personal_mail(t.before, demo::CALLER_USER);
    ASSERT_EQ(mine.size(), 4u);
    const std::string smw_before = test_support::read_file(t.bbs.file("DATA/SMW.DAT"));
    const uint8_t waiting = door.pending_user.mail_waiting;
    t.screen.shown();

    commit_download(door, demo::CALLER_USER);
    EXPECT_NE(t.screen.shown().find("Writing Updated Q-Scan and E-Mail Pointers..."),
              std::string::npos);

    // The others' live records stay, in their old order; free ones are squeezed out.
    std::vector<MailHeader> kept;
    for (const MailHeader& h : t.before)
        if (!h.is_free() && !is_personal_mail(h, demo::CALLER_USER)) kept.push_back(h);
    const std::vector<MailHeader> after = mail_now();
    ASSERT_EQ(after.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(after[i].bytes, kept[i].bytes) << i;
    EXPECT_EQ(test_support::read_file(t.bbs.file("DATA/EMAIL.DAT")).size(), kept.size() * 100);

    for (int i : mine)
        EXPECT_FALSE(text_held(t.before[static_cast<std::size_t>(i)].message())) << i;
    EXPECT_EQ(door.pending_user.mail_waiting, waiting >= 4 ? waiting - 4 : 0);

    // Three senders are on this BBS (one of them asked not to be told who read it); the fourth
    // is on node 77 and gets nothing.
    std::vector<ShortMessage> added;
    const std::string smw = test_support::read_file(t.bbs.file("DATA/SMW.DAT"));
    for (std::size_t off = 0; off + 85 <= smw.size(); off += 85) {
        ShortMessage m;
        std::copy(smw.begin() + static_cast<long>(off), smw.begin() + static_cast<long>(off + 85),
                  m.bytes.begin());
        if (off + 85 > smw_before.size() || smw.compare(off, 85, smw_before, off, 85) != 0)
            added.push_back(m);
    }
    ASSERT_EQ(added.size(), 3u);
    const std::string tail = std::string(" read your mail on ") + date_text() + " Via Corvidex/QWK";
    std::vector<std::string> texts;
    for (const ShortMessage& m : added) texts.push_back(m.text());
    EXPECT_EQ(texts, (std::vector<std::string>{"John Doe #2" + tail, " >UNKNOWN< " + tail,
                                               "John Doe #2" + tail}));
    EXPECT_EQ(added[0].to_user(), demo::SYSOP_USER);
    EXPECT_EQ(added[1].to_user(), demo::PROPER_CASE_USER);
    EXPECT_EQ(added[2].to_user(), demo::LOW_USER);
}

// Another recipient's record that names the same text keeps it readable.
TEST(Commit, ASharedTextStaysForTheOtherRecipient) {
    Committed t;
    const std::vector<int> mine = personal_mail(t.before, demo::CALLER_USER);
    MailHeader other = t.before[static_cast<std::size_t>(mine[0])];
    other.set_to_user(demo::NO_POST_USER);
    other.set_status(0x01);
    ASSERT_GE(add_mail_header(other), 0);
    ASSERT_TRUE(text_held(other.message()));

    commit_download(door, demo::CALLER_USER);
    EXPECT_TRUE(text_held(other.message()));
    const auto after = mail_now();
    EXPECT_TRUE(personal_mail(after, demo::CALLER_USER).empty());
    EXPECT_EQ(personal_mail(after, demo::NO_POST_USER).size(), 2u);
    // The caller's other texts were not shared and are gone.
    EXPECT_FALSE(text_held(t.before[static_cast<std::size_t>(mine[1])].message()));
}

// A write that fails anywhere in the commit undoes it whole: every mail stays with its text.
TEST(Commit, AFailedWriteLeavesEveryMailWhole) {
    for (long nth = 1;; ++nth) {
        Committed t;
        const std::vector<int> mine = personal_mail(t.before, demo::CALLER_USER);
        ASSERT_EQ(mine.size(), 4u);
        const std::string smw_before = test_support::read_file(t.bbs.file("DATA/SMW.DAT"));
        dos::fail_nth_write(nth);
        commit_download(door, demo::CALLER_USER);
        const bool fired = !dos::write_fault_armed();
        dos::fail_nth_write(0);
        const auto after = mail_now();
        if (!fired) {
            EXPECT_TRUE(personal_mail(after, demo::CALLER_USER).empty());
            EXPECT_GT(nth, 3) << "the commit makes several writes";
            break;
        }
        EXPECT_EQ(after.size(), t.before.size()) << "write " << nth;
        for (std::size_t i = 0; i < after.size() && i < t.before.size(); ++i)
            EXPECT_EQ(after[i].bytes, t.before[i].bytes) << "write " << nth << ", record " << i;
        for (int i : mine)
            EXPECT_TRUE(text_held(t.before[static_cast<std::size_t>(i)].message())) << nth;
        EXPECT_EQ(test_support::read_file(t.bbs.file("DATA/SMW.DAT")), smw_before)
            << "write " << nth;
        ASSERT_LT(nth, 200);
    }
}

// Mail that reached the caller after the scan was never in the packet: it stays.
TEST(Commit, MailArrivedAfterTheScanStays) {
    Committed t;
    MailHeader late =
        t.before[static_cast<std::size_t>(personal_mail(t.before, demo::CALLER_USER)[0])];
    late.set_title("Arrived after the scan");
    late.set_date(late.date() + 1);
    ASSERT_GE(add_mail_header(late), 0);
    commit_download(door, demo::CALLER_USER);
    const auto after = mail_now();
    const std::vector<int> left = personal_mail(after, demo::CALLER_USER);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(after[static_cast<std::size_t>(left[0])].title(), "Arrived after the scan");
}

}  // namespace
