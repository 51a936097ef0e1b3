// SPDX-License-Identifier: Apache-2.0
// E-mail headers and short messages: the record layout, personal mail, the slot rules and the
// notices, on real files in a fresh directory.
#include "host/email.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "tests/support/door_host_wrappers.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, just like an empty file; a test that must
// tell the two apart asks fs::exists().
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class MailFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mailfiles_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        data_ = root_ / "DATA";
        fs::create_directory(data_);
        le::put_text(door.host_config.bytes.data(), config_dat::DATA_DIR, config_dat::DIR_LEN,
                     data_.string() + "/");
        ASSERT_EQ(chdir(root_.c_str()), 0);
        // Five users, every byte a canary.
        spit(data_ / "USER.LST", std::string(USER_RECORD_SIZE * 6, '\x5A'));
    }
    void TearDown() override {
        (void)!chdir("/");
        fs::remove_all(root_);
    }

    // Records given as (to_sys, to_user) pairs; each carries its number in its title.
    void write_email_dat(const std::vector<std::pair<int, int>>& addr) const {
        std::string bytes;
        for (std::size_t i = 0; i < addr.size(); ++i) {
            MailHeader h;
            // The fill gives the fields not set below a known value other than zero, so a header
            // that loses or shifts bytes on its way through the file shows up in a comparison.
            h.bytes.fill(0x77);
            h.set_title("mail " + std::to_string(i));
            h.set_to_sys(static_cast<uint16_t>(addr[i].first));
            h.set_to_user(static_cast<uint16_t>(addr[i].second));
            bytes.append(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size());
        }
        spit(data_ / "EMAIL.DAT", bytes);
    }

    // User n's record starts at n * USER_RECORD_SIZE. Record 0 belongs to no user, which is why
    // the fixture writes six records for five users.
    uint32_t status_flags(int user) const {
        const std::string u = slurp(data_ / "USER.LST");
        return le::get32(reinterpret_cast<const uint8_t*>(u.data()),
                         USER_RECORD_SIZE * user + user_lst::STATUS_FLAGS);
    }

    fs::path root_, data_;
    DoorState door;
};

// Offsets as the host writes them, decoded from a raw record.
TEST(MailHeaderLayout, FieldsAtHostOffsets) {
    MailHeader h;
    std::memcpy(h.bytes.data(), "Lunch?", 7);
    // These 19 bytes follow the 81-byte title and complete the 100-byte record. Numbers have their
    // low byte first: D2 04 is 0x04D2 = 1234 for the sending system, and 2B 1A 00 00 is 0x1A2B =
    // 6699 for the text's location.
    const uint8_t tail[] = {0x10, 0x02, 0xD2, 0x04, 0x0C, 0x00, 0x00, 0x00, 0x05, 0x00,
                            0x78, 0x56, 0x34, 0x12, 0x02, 0x2B, 0x1A, 0x00, 0x00};
    std::memcpy(h.bytes.data() + 81, tail, sizeof tail);
    EXPECT_EQ(h.title(), "Lunch?");
    EXPECT_EQ(h.anony(), MAIL_HIDE_READER);
    EXPECT_EQ(h.status(), 2);
    EXPECT_EQ(h.from_sys(), 1234);
    EXPECT_EQ(h.from_user(), 12);
    EXPECT_EQ(h.to_sys(), 0);
    EXPECT_EQ(h.to_user(), 5);
    EXPECT_EQ(h.date(), 0x12345678u);
    EXPECT_EQ(h.message(), (MessageRef{2, 6699}));

    ShortMessage m;
    const uint8_t smw_tail[] = {0x00, 0x00, 0x07, 0x00};
    std::memcpy(m.bytes.data() + 81, smw_tail, sizeof smw_tail);
    EXPECT_EQ(m.to_sys(), 0);
    EXPECT_EQ(m.to_user(), 7);
}

// Freed as the host's own mail code frees a mail: its tail bytes exactly, the rest untouched.
TEST(MailHeaderLayout, FreedAsTheHostFreesIt) {
    MailHeader h;
    h.bytes.fill(0x77);
    h.set_to_user(5);
    free_mail_header(h);
    EXPECT_TRUE(h.is_free());
    const uint8_t tail[] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                            0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};  // to_sys, to_user, date, message
    static_assert(sizeof tail == email_dat::RECORD_SIZE - email_dat::TO_SYS);
    EXPECT_EQ(std::memcmp(h.bytes.data() + email_dat::TO_SYS, tail, sizeof tail), 0);
    for (std::size_t i = 0; i < email_dat::TO_SYS; ++i)
        EXPECT_EQ(h.bytes[i], 0x77) << i;  // title, flags, sender
}

TEST_F(MailFilesTest, PersonalMailInFileOrder) {
    // 2 and 7 are user 7's; 5 is free; 3 is user 7 on another node; 4 is someone else's.
    write_email_dat({{0, 3}, {0, 1}, {0, 7}, {9, 7}, {0, 8}, {0, 0}, {0, 2}, {0, 7}});
    std::vector<MailHeader> mail;
    ASSERT_EQ(read_mail_headers(door, mail), 8);
    struct Case {
        int user;
        std::vector<int> records;
    };
    static const Case cases[] = {{7, {2, 7}}, {8, {4}}, {4, {}}, {0, {}}};
    for (const Case& c : cases) EXPECT_EQ(personal_mail(mail, c.user), c.records) << c.user;
    // The host takes a mail dated as deleted for gone, whoever it still names.
    mail[2].set_date(MAIL_DELETED_DATE);
    EXPECT_EQ(personal_mail(mail, 7), std::vector<int>{7});
}

TEST_F(MailFilesTest, UnreadableOrCutEmailDat) {
    std::vector<MailHeader> mail(3);
    EXPECT_EQ(read_mail_headers(door, mail), -1);
    EXPECT_TRUE(mail.empty());
    write_email_dat({{0, 1}, {0, 2}});
    std::string bytes = slurp(data_ / "EMAIL.DAT");
    spit(data_ / "EMAIL.DAT", bytes + std::string(40, '\x01'));  // a trailing partial record
    EXPECT_EQ(read_mail_headers(door, mail), 2);
}

// Where a new record goes: right after the last used one.
struct SlotCase {
    // used[i] says whether record i is taken before the call, and slot is the record the new entry
    // must land in. A slot equal to used.size() means the file grows by one record. For {false,
    // false, true, false} the last used record is 2, so slot 3 is reused and the file stays at
    // four records.
    std::vector<bool> used;
    std::size_t slot;
};
const SlotCase SLOT_CASES[] = {
    {{}, 0},
    {{false}, 0},
    {{false, false, false}, 0},
    {{true}, 1},
    {{true, true, false, false}, 2},  // free records at the end are reused
    {{true, false, true}, 3},         // free records before a used one are not
    {{true, true, true, false, false}, 3},
    {{false, false, true, false}, 3},
};

TEST_F(MailFilesTest, NewMailSlot) {
    for (const SlotCase& c : SLOT_CASES) {
        std::vector<std::pair<int, int>> addr;
        for (std::size_t i = 0; i < c.used.size(); ++i)
            addr.push_back({0, c.used[i] ? 1 + static_cast<int>(i) : 0});
        if (c.used.empty())
            fs::remove(data_ / "EMAIL.DAT");
        else
            write_email_dat(addr);
        const std::string before = c.used.empty() ? std::string() : slurp(data_ / "EMAIL.DAT");

        MailHeader h;
        h.set_title("new");
        h.set_to_user(4);
        EXPECT_EQ(add_mail_header(door, h), static_cast<int>(c.slot));
        const std::string after = slurp(data_ / "EMAIL.DAT");
        EXPECT_EQ(after.size(), std::max(before.size(), (c.slot + 1) * email_dat::RECORD_SIZE));
        EXPECT_EQ(
            after.compare(c.slot * 100, 100, reinterpret_cast<const char*>(h.bytes.data()), 100),
            0);
        for (std::size_t i = 0; i * 100 < before.size(); ++i) {
            if (i == c.slot) continue;
            EXPECT_EQ(after.compare(i * 100, 100, before, i * 100, 100), 0) << i;
        }
    }
}

TEST_F(MailFilesTest, ShortMessageSlot) {
    for (const SlotCase& c : SLOT_CASES) {
        std::string bytes;
        for (std::size_t i = 0; i < c.used.size(); ++i) {
            ShortMessage m;
            m.set_text("old " + std::to_string(i));
            if (c.used[i]) m.set_to_user(static_cast<uint16_t>(i + 1));
            bytes.append(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size());
        }
        if (c.used.empty())
            fs::remove(data_ / "SMW.DAT");  // a missing file is created
        else
            spit(data_ / "SMW.DAT", bytes);

        add_short_message(door, 3, 0, "Jane Roe #3 read your mail on 04/17/92 Via Corvidex/QWK");
        const std::string after = slurp(data_ / "SMW.DAT");
        ASSERT_EQ(after.size(), std::max(bytes.size(), (c.slot + 1) * smw_dat::RECORD_SIZE));
        ShortMessage got;
        std::memcpy(got.bytes.data(), after.data() + c.slot * smw_dat::RECORD_SIZE,
                    smw_dat::RECORD_SIZE);
        EXPECT_EQ(got.text(), "Jane Roe #3 read your mail on 04/17/92 Via Corvidex/QWK");
        EXPECT_EQ(got.to_user(), 3);
        EXPECT_EQ(got.to_sys(), 0);
    }
}

TEST_F(MailFilesTest, ShortMessageNoticeAndFlag) {
    const std::string long_text(120, 'n');
    add_short_message(door, 2, 0, long_text);
    ShortMessage m;
    const std::string smw = slurp(data_ / "SMW.DAT");
    ASSERT_EQ(smw.size(), smw_dat::RECORD_SIZE);
    std::memcpy(m.bytes.data(), smw.data(), smw.size());
    EXPECT_EQ(m.text(), long_text.substr(0, 80));
    EXPECT_EQ(status_flags(2), 0x5A5A5A5Au | user_lst::STATUS_SHORT_MESSAGE);
    EXPECT_EQ(status_flags(3), 0x5A5A5A5Au);
}

// Notices that are never written: another node, nobody, and no-write mode.
TEST_F(MailFilesTest, NoticesNotWritten) {
    const std::string users = slurp(data_ / "USER.LST");
    add_short_message(door, 2, 77, "read on another node");
    add_short_message(door, 0, 0, "nobody");
    door.no_write = 1;
    add_short_message(door, 2, 0, "no-write");
    MailHeader h;
    h.set_to_user(2);
    EXPECT_EQ(add_mail_header(door, h), 0);
    EXPECT_FALSE(fs::exists(data_ / "SMW.DAT"));
    EXPECT_FALSE(fs::exists(data_ / "EMAIL.DAT"));
    EXPECT_TRUE(slurp(data_ / "USER.LST") == users);
}

}  // namespace

namespace {

// Several pieces of records: the caller's mail is found in each, the new slot after the last
// used record, whichever piece it lies in.
TEST_F(MailFilesTest, LargeFilesAreWalkedAPieceAtATime) {
    std::vector<std::pair<int, int>> addr(3 * MAIL_PIECE_RECORDS, {0, 0});
    addr[5] = {0, 2};
    addr[MAIL_PIECE_RECORDS + 7] = {0, 2};
    addr[2 * MAIL_PIECE_RECORDS - 1] = {0, 4};
    addr[3 * MAIL_PIECE_RECORDS - 3] = {0, 2};
    write_email_dat(addr);
    std::vector<MailHeader> mine;
    ASSERT_EQ(read_personal_mail(door, 2, mine), 3);
    EXPECT_EQ(mine[0].title(), "mail 5");
    EXPECT_EQ(mine[1].title(), "mail " + std::to_string(MAIL_PIECE_RECORDS + 7));
    EXPECT_EQ(mine[2].title(), "mail " + std::to_string(3 * MAIL_PIECE_RECORDS - 3));
    MailHeader h;
    h.set_to_user(3);
    EXPECT_EQ(add_mail_header(door, h), static_cast<int>(3 * MAIL_PIECE_RECORDS - 2));
}

}  // namespace
