// SPDX-License-Identifier: Apache-2.0
// The commit after a delivered packet on the demo caller's mail: which records go, which texts
// are freed, the read notices, and the order that keeps a crash from hurting live mail.
#include "download/commit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "download/save_user.h"
#include "host/edition.h"
#include "host/email.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "settings/door_user.h"
#include "tests/core/local_console.h"
#include "tests/support/door_host_wrappers.h"
#include "tests/support/test_support.h"

namespace {

using test_support::TestBbs;

std::vector<MailHeader> mail_now(const DoorState& door) {
    std::vector<MailHeader> mail;
    read_mail_headers(door, mail);
    return mail;
}

// Whether the e-mail store's table still holds the text's first block.
bool text_held(const DoorState& door, const MessageRef& ref) {
    TextStore store;
    if (!open_text_store(door, store, EMAIL_STORE) ||
        ref.location >= text_store::BLOCK_TABLE_ENTRIES)
        return false;
    return store.table()[ref.location] != text_store::BLOCK_FREE;
}

struct Committed {
    TestBbs bbs;
    DoorState& door = bbs.state();
    door_test::LocalConsole screen{door};
    std::vector<MailHeader> before;
    Committed() {
        bbs.load_user(demo::CALLER_USER);
        door.door_user.set_delete_email(1);
        door.packet_delivered = true;
        before = mail_now(door);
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
        DoorState& door = t.door;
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
    DoorState& door = t.door;
    const std::vector<int> mine = personal_mail(t.before, demo::CALLER_USER);
    ASSERT_EQ(mine.size(), 4u);
    const std::string smw_before = test_support::read_file(t.bbs.file("DATA/SMW.DAT"));
    const uint8_t waiting = door.pending_user.mail_waiting;
    t.screen.shown();

    commit_download(door, demo::CALLER_USER);
    EXPECT_NE(t.screen.shown().find("Writing Updated Q-Scan and E-Mail Pointers..."),
              std::string::npos);

    // The caller's records are freed in their places as the host frees a mail; every other
    // record stays byte for byte.
    const std::vector<MailHeader> after = mail_now(door);
    ASSERT_EQ(after.size(), t.before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        MailHeader want = t.before[i];
        if (is_personal_mail(want, demo::CALLER_USER)) free_mail_header(want);
        EXPECT_EQ(after[i].bytes, want.bytes) << i;
    }

    for (int i : mine)
        EXPECT_FALSE(text_held(door, t.before[static_cast<std::size_t>(i)].message())) << i;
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
    DoorState& door = t.door;
    const std::vector<int> mine = personal_mail(t.before, demo::CALLER_USER);
    MailHeader other = t.before[static_cast<std::size_t>(mine[0])];
    other.set_to_user(demo::NO_POST_USER);
    other.set_status(0x01);
    ASSERT_GE(add_mail_header(door, other), 0);
    ASSERT_TRUE(text_held(door, other.message()));

    commit_download(door, demo::CALLER_USER);
    EXPECT_TRUE(text_held(door, other.message()));
    const auto after = mail_now(door);
    EXPECT_TRUE(personal_mail(after, demo::CALLER_USER).empty());
    EXPECT_EQ(personal_mail(after, demo::NO_POST_USER).size(), 2u);
    // The caller's other texts were not shared and are gone.
    EXPECT_FALSE(text_held(door, t.before[static_cast<std::size_t>(mine[1])].message()));
}

// A write that fails anywhere in the commit undoes it whole: every mail stays with its text.
TEST(Commit, AFailedWriteLeavesEveryMailWhole) {
    for (long nth = 1;; ++nth) {
        Committed t;
        DoorState& door = t.door;
        const std::vector<int> mine = personal_mail(t.before, demo::CALLER_USER);
        ASSERT_EQ(mine.size(), 4u);
        const std::string smw_before = test_support::read_file(t.bbs.file("DATA/SMW.DAT"));
        dos::fail_nth_write(nth);
        commit_download(door, demo::CALLER_USER);
        const bool fired = !dos::write_fault_armed();
        dos::fail_nth_write(0);
        const auto after = mail_now(door);
        if (!fired) {
            EXPECT_TRUE(personal_mail(after, demo::CALLER_USER).empty());
            EXPECT_GT(nth, 3) << "the commit makes several writes";
            break;
        }
        EXPECT_EQ(after.size(), t.before.size()) << "write " << nth;
        for (std::size_t i = 0; i < after.size() && i < t.before.size(); ++i)
            EXPECT_EQ(after[i].bytes, t.before[i].bytes) << "write " << nth << ", record " << i;
        for (int i : mine)
            EXPECT_TRUE(text_held(door, t.before[static_cast<std::size_t>(i)].message())) << nth;
        EXPECT_EQ(test_support::read_file(t.bbs.file("DATA/SMW.DAT")), smw_before)
            << "write " << nth;
        ASSERT_LT(nth, 200);
    }
}

// Mail that reached the caller after the scan was never in the packet: it stays.
TEST(Commit, MailArrivedAfterTheScanStays) {
    Committed t;
    DoorState& door = t.door;
    MailHeader late =
        t.before[static_cast<std::size_t>(personal_mail(t.before, demo::CALLER_USER)[0])];
    late.set_title("Arrived after the scan");
    late.set_date(late.date() + 1);
    ASSERT_GE(add_mail_header(door, late), 0);
    commit_download(door, demo::CALLER_USER);
    const auto after = mail_now(door);
    const std::vector<int> left = personal_mail(after, demo::CALLER_USER);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(after[static_cast<std::size_t>(left[0])].title(), "Arrived after the scan");
}

// Whether any program holds a lock on `path` that another node's change would wait for.
bool locked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Every text the caller is shown, with whether a host lock was held at that moment: another node
// would then wait on the caller's line.
std::vector<std::string> watched_files;
std::vector<std::string> told_while_locked;
std::string told;
void watch_lock(const std::string& text) {
    told += text;
    for (const std::string& f : watched_files)
        if (locked(f)) told_while_locked.push_back(f + ": " + text);
}

TEST(Commit, NothingIsShownWhileALockIsHeld) {
    struct Case {
        const char* why;
        bool delivered;
        long failing_write;  // 0: none
        const char* shown;
    } cases[] = {
        {"mail deleted with the pointers", true, 0,
         "Writing Updated Q-Scan and E-Mail Pointers..."},
        {"pointers only", false, 0, "Writing Updated Q-Scan Pointers..."},
        {"a change that fails", true, 1, "Q-Scan Pointers Not Saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Committed t;
        DoorState& door = t.door;
        door.packet_delivered = c.delivered;
        watched_files = {door_host_context(door).journal_path, t.bbs.file("DATA/EMAIL.DAT"),
                         t.bbs.file("DATA/SMW.DAT"),           t.bbs.file("DATA/USER.LST"),
                         t.bbs.file("MSGS/EMAIL.DAT"),         t.bbs.file("corvidex.usr")};
        told_while_locked.clear();
        told.clear();
        set_send_hook(watch_lock);
        dos::fail_nth_write(c.failing_write);
        save_user_and_pointers(door, demo::CALLER_USER);
        dos::fail_nth_write(0);
        // The caller's settings are saved the same way.
        EXPECT_EQ(save_door_user(door), 0);
        set_send_hook(nullptr);
        ASSERT_EQ(dos::set_current_dir(door.start_dir), 0);
        EXPECT_NE(told.find(c.shown), std::string::npos) << told;
        EXPECT_EQ(told_while_locked, std::vector<std::string>{});
        EXPECT_EQ(personal_mail(mail_now(door), demo::CALLER_USER).empty(),
                  c.delivered && c.failing_write == 0);
    }
}

// The caller's share of a large EMAIL.DAT, built here: thousands of mails whose texts are shared
// among them and with other users' mail, free records, mail of another node, a mail that came
// after the scan and a copy of a packed record. Exactly the packed records are freed; every
// other byte of EMAIL.DAT stays; a text goes only when no mail that stays names it.
TEST(Commit, ManyMailsInALargeFileFreeExactlyWhatWasPacked) {
    Committed t;
    DoorState& door = t.door;
    constexpr int RECORDS = 100000, TEXTS = 300, OTHER_TEXTS = 40;
    std::vector<MessageRef> texts;
    {
        HostTransaction tx(door_host_context(door));
        ASSERT_TRUE(tx.begin().ok());
        for (int k = 0; k < TEXTS + OTHER_TEXTS; ++k) {
            MessageRef ref{text_store::STORAGE_BLOCKS, 0};
            ASSERT_TRUE(write_text(tx, EMAIL_STORE, "text " + std::to_string(k), ref, false).ok());
            texts.push_back(ref);
        }
        ASSERT_TRUE(tx.commit().ok());
    }
    const int others[] = {demo::SYSOP_USER, demo::LOW_USER, demo::NO_POST_USER,
                          demo::PROPER_CASE_USER};
    std::vector<MailHeader> mail(RECORDS);
    std::vector<bool> packed(RECORDS);
    door.packed_mail.clear();
    int caller_count = 0;
    for (int i = 0; i < RECORDS; ++i) {
        MailHeader& h = mail[static_cast<std::size_t>(i)];
        h.set_title("mail " + std::to_string(i));
        h.set_date(1700000000u + static_cast<uint32_t>(i));
        h.set_from_user(static_cast<uint16_t>(others[i % 4]));
        h.set_from_sys(i % 5 == 0 ? 77 : 0);
        if (i % 97 == 0) {
            h.set_to_user(demo::LOW_USER);
            free_mail_header(h);  // freed by the host earlier
        } else if (i % 31 == 1) {
            // The caller's: ten mails a text.
            h.set_to_user(demo::CALLER_USER);
            h.set_message(texts[static_cast<std::size_t>(caller_count++ / 10 % TEXTS)]);
            packed[static_cast<std::size_t>(i)] = true;
        } else {
            h.set_to_user(static_cast<uint16_t>(others[i % 4]));
            // Mostly texts of their own; every 1000th shares one of the caller's.
            h.set_message(texts[static_cast<std::size_t>(i % 1000 == 0 ? i / 1000 % TEXTS
                                                                       : TEXTS + i % OTHER_TEXTS)]);
        }
    }
    // The caller's mail on another node, a mail that came after the scan and a second copy of a
    // packed record stay, and so do their texts.
    mail[10].set_to_sys(9);
    mail[10].set_to_user(demo::CALLER_USER);
    mail[10].set_message(texts[1]);
    mail[20].set_to_user(demo::CALLER_USER);
    mail[20].set_message(texts[2]);
    ASSERT_TRUE(packed[32] && !packed[33]);
    mail[33] = mail[32];
    std::string bytes;
    for (int i = 0; i < RECORDS; ++i) {
        const MailHeader& h = mail[static_cast<std::size_t>(i)];
        bytes.append(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size());
        if (packed[static_cast<std::size_t>(i)]) door.packed_mail.push_back(h);
    }
    ASSERT_TRUE(test_support::write_file(t.bbs.file("DATA/EMAIL.DAT"), bytes));
    const std::string smw_before = test_support::read_file(t.bbs.file("DATA/SMW.DAT"));
    door.user.mail_waiting = door.pending_user.mail_waiting = 200;

    commit_download(door, demo::CALLER_USER);

    const std::vector<MailHeader> after = mail_now(door);
    ASSERT_EQ(after.size(), mail.size());
    std::set<uint32_t> named_by_kept, named_by_freed;
    std::size_t freed = 0, notices = 0, wrong = 0;
    for (std::size_t i = 0; i < mail.size(); ++i) {
        MailHeader want = mail[i];
        if (packed[i]) {
            free_mail_header(want);
            ++freed;
            notices += mail[i].from_sys() == 0;
            named_by_freed.insert(mail[i].message().location);
        } else if (!mail[i].is_free()) {
            named_by_kept.insert(mail[i].message().location);
        }
        if (after[i].bytes != want.bytes && ++wrong <= 5) ADD_FAILURE() << "record " << i;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(freed, 3000u);
    for (const MessageRef& ref : texts) {
        const bool kept = named_by_kept.count(ref.location) != 0;
        if (kept || named_by_freed.count(ref.location) != 0) {
            EXPECT_EQ(text_held(door, ref), kept) << ref.location;
        }
    }
    EXPECT_TRUE(text_held(door, texts[1]) && text_held(door, texts[2]) &&
                text_held(door, mail[32].message()));
    const auto count_notices = [](const std::string& smw) {
        std::size_t n = 0;
        for (std::size_t at = 0; at + smw_dat::RECORD_SIZE <= smw.size();
             at += smw_dat::RECORD_SIZE)
            n += std::strstr(smw.c_str() + at, " Via Corvidex/QWK") != nullptr;
        return n;
    };
    EXPECT_EQ(count_notices(test_support::read_file(t.bbs.file("DATA/SMW.DAT"))),
              count_notices(smw_before) + notices);
    EXPECT_EQ(door.pending_user.mail_waiting, 0);
}

}  // namespace
