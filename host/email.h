// SPDX-License-Identifier: Apache-2.0
// The host's e-mail headers (EMAIL.DAT of the data directory) and short messages (SMW.DAT):
// layouts, accessors over the raw bytes, and the record conventions the door keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_files.h"
#include "host/le_bytes.h"
#include "host/text_store.h"

// EMAIL.DAT: 100-byte records back to back, no header.
namespace email_dat {
inline constexpr std::size_t RECORD_SIZE = 100;
inline constexpr std::size_t TITLE = 0, TITLE_LEN = 81;
inline constexpr std::size_t ANONY = 81;
inline constexpr std::size_t STATUS = 82;
inline constexpr std::size_t FROM_SYS = 83;
inline constexpr std::size_t FROM_USER = 85;
inline constexpr std::size_t TO_SYS = 87;
inline constexpr std::size_t TO_USER = 89;
inline constexpr std::size_t DATE = 91;
inline constexpr std::size_t MESSAGE = 95, MESSAGE_LEN = 5;
static_assert(MESSAGE + MESSAGE_LEN == RECORD_SIZE && MESSAGE_LEN == MessageRef::SIZE);
}  // namespace email_dat

// A read notice for this mail does not name the reader.
inline constexpr uint8_t MAIL_HIDE_READER = 0x10;
// The date the host's own mail code writes into a deleted mail, and the only mark by which it
// tells one.
inline constexpr uint32_t MAIL_DELETED_DATE = 0xFFFFFFFFu;
// All e-mail texts lie in the block store EMAIL.DAT of the message directory.
inline constexpr std::string_view EMAIL_STORE = "EMAIL";

struct MailHeader {
    std::array<uint8_t, email_dat::RECORD_SIZE> bytes{};

    std::string title() const {
        return le::get_text(bytes.data(), email_dat::TITLE, email_dat::TITLE_LEN);
    }
    uint8_t anony() const { return bytes[email_dat::ANONY]; }
    uint8_t status() const { return bytes[email_dat::STATUS]; }
    uint16_t from_sys() const { return le::get16(bytes.data(), email_dat::FROM_SYS); }
    uint16_t from_user() const { return le::get16(bytes.data(), email_dat::FROM_USER); }
    uint16_t to_sys() const { return le::get16(bytes.data(), email_dat::TO_SYS); }
    uint16_t to_user() const { return le::get16(bytes.data(), email_dat::TO_USER); }
    uint32_t date() const { return le::get32(bytes.data(), email_dat::DATE); }
    MessageRef message() const { return MessageRef::from_bytes(bytes.data() + email_dat::MESSAGE); }
    // A slot a new mail may take: addressed to nobody (the host frees a mail so, dating it
    // MAIL_DELETED_DATE).
    bool is_free() const { return to_sys() == 0 && to_user() == 0; }

    void set_title(const std::string& v) {
        le::put_text(bytes.data(), email_dat::TITLE, email_dat::TITLE_LEN, v);
    }
    void set_anony(uint8_t v) { bytes[email_dat::ANONY] = v; }
    void set_status(uint8_t v) { bytes[email_dat::STATUS] = v; }
    void set_from_sys(uint16_t v) { le::put16(bytes.data(), email_dat::FROM_SYS, v); }
    void set_from_user(uint16_t v) { le::put16(bytes.data(), email_dat::FROM_USER, v); }
    void set_to_sys(uint16_t v) { le::put16(bytes.data(), email_dat::TO_SYS, v); }
    void set_to_user(uint16_t v) { le::put16(bytes.data(), email_dat::TO_USER, v); }
    void set_date(uint32_t v) { le::put32(bytes.data(), email_dat::DATE, v); }
    void set_message(const MessageRef& r) { r.to_bytes(bytes.data() + email_dat::MESSAGE); }
};

// SMW.DAT: 85-byte records back to back, no header.
namespace smw_dat {
inline constexpr std::size_t RECORD_SIZE = 85;
inline constexpr std::size_t TEXT = 0, TEXT_LEN = 81;  // at most 80 characters and a zero
inline constexpr std::size_t TO_SYS = 81;
inline constexpr std::size_t TO_USER = 83;
static_assert(TO_USER + 2 == RECORD_SIZE);
}  // namespace smw_dat

struct ShortMessage {
    std::array<uint8_t, smw_dat::RECORD_SIZE> bytes{};

    std::string text() const {
        return le::get_text(bytes.data(), smw_dat::TEXT, smw_dat::TEXT_LEN);
    }
    uint16_t to_sys() const { return le::get16(bytes.data(), smw_dat::TO_SYS); }
    uint16_t to_user() const { return le::get16(bytes.data(), smw_dat::TO_USER); }
    bool is_free() const { return to_sys() == 0 && to_user() == 0; }

    void set_text(std::string_view v) {
        le::put_text(bytes.data(), smw_dat::TEXT, smw_dat::TEXT_LEN, v);
    }
    void set_to_sys(uint16_t v) { le::put16(bytes.data(), smw_dat::TO_SYS, v); }
    void set_to_user(uint16_t v) { le::put16(bytes.data(), smw_dat::TO_USER, v); }
};

// File places, in the context's data directory.
std::string email_dat_path(const HostContext& ctx);
std::string smw_dat_path(const HostContext& ctx);

// Reads EMAIL.DAT whole (whole records only). Returns the record count, or -1 when the file
// cannot be opened or read; callers take that as no mail.
int read_mail_headers(const HostContext& ctx, std::vector<MailHeader>& mail);

// The personal mail of user n, in file order, read a piece at a time. -1 when EMAIL.DAT cannot be
// opened or read; callers take that as no mail.
int read_personal_mail(const HostContext& ctx, int user_number, std::vector<MailHeader>& mail);

// Mail for user n of this BBS: to_sys 0 and to_user n (n 0 matches nothing: that is a free record),
// and not dated as deleted, which the host takes for gone whoever it names.
bool is_personal_mail(const MailHeader& h, int user_number);
// Record numbers of the user's personal mail, in file order.
std::vector<int> personal_mail(const std::vector<MailHeader>& mail, int user_number);

// Turns a header into a freed record as the host's mail code frees one: addressed to nobody, dated
// MAIL_DELETED_DATE, its text reference cleared (type 0, location all bits set); the rest stays.
// Write the freed record before freeing its text with delete_text, so that a crash in between
// leaks the blocks instead of leaving a live header on free blocks.
void free_mail_header(MailHeader& h);

// Where a new record goes among `count` records whose freedom `is_free(i)` tells: right after
// the last used record, so free records at the end are reused and free records before a used
// one are not; 0 when every record is free or there are none.
template <typename IsFree>
std::size_t new_record_slot(std::size_t count, IsFree is_free) {
    while (count > 0 && is_free(count - 1)) --count;
    return count;
}
std::size_t new_mail_slot(const std::vector<MailHeader>& mail);

// Within a change of the host's files (EMAIL.DAT and SMW.DAT locked until it ends). Both files
// are read in pieces from their end, so memory does not grow with their size.
// Records read at a time where EMAIL.DAT or SMW.DAT is walked.
inline constexpr std::size_t MAIL_PIECE_RECORDS = 256;
// Adds a mail header at the new-record slot; `slot` is where it went.
HostResult add_mail_header(HostTransaction& tx, const MailHeader& h, int& slot);
// Leaves a notice in SMW.DAT and flags the user's record (USER.LST, `user_record_size` bytes a
// record); a notice for another node is dropped.
HostResult add_short_message(HostTransaction& tx, int to_user, int to_sys, std::string_view text,
                             std::size_t user_record_size);
struct ShortNotice {
    int to_user = 0;
    int to_sys = 0;
    std::string text;
};
// The same for many notices, in order, as one write into the slots that one by one they would
// take; each user's record is flagged once.
HostResult add_short_messages(HostTransaction& tx, const std::vector<ShortNotice>& notices,
                              std::size_t user_record_size);
