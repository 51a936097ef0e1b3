// SPDX-License-Identifier: Apache-2.0
// The QWK packet's record layout: 128-byte blocks, the message header shared by MESSAGES.DAT and
// the caller's reply file, and the 5-byte index record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/le_bytes.h"

namespace qwk {
inline constexpr std::size_t BLOCK_SIZE = 128;

// QwkHeader fields: blank-padded ASCII without terminator, except `active` and `conference`.
inline constexpr std::size_t STATUS = 0;
inline constexpr std::size_t NUMBER = 1, NUMBER_LEN = 7;
inline constexpr std::size_t DATE = 8, DATE_LEN = 8;
inline constexpr std::size_t TIME = 16, TIME_LEN = 5;
inline constexpr std::size_t TO = 21, TO_LEN = 25;
inline constexpr std::size_t FROM = 46, FROM_LEN = 25;
inline constexpr std::size_t SUBJECT = 71, SUBJECT_LEN = 25;
inline constexpr std::size_t PASSWORD = 96, PASSWORD_LEN = 12;
inline constexpr std::size_t REFERENCE = 108, REFERENCE_LEN = 8;
inline constexpr std::size_t BLOCKS = 116, BLOCKS_LEN = 6;
inline constexpr std::size_t ACTIVE = 122;
inline constexpr std::size_t CONFERENCE = 123;  // unsigned 16-bit little-endian
inline constexpr std::size_t RESERVED = 125, RESERVED_LEN = 3;
static_assert(RESERVED + RESERVED_LEN == BLOCK_SIZE);
static_assert(NUMBER + NUMBER_LEN == DATE && DATE + DATE_LEN == TIME && TIME + TIME_LEN == TO);
static_assert(TO + TO_LEN == FROM && FROM + FROM_LEN == SUBJECT &&
              SUBJECT + SUBJECT_LEN == PASSWORD);
static_assert(PASSWORD + PASSWORD_LEN == REFERENCE && REFERENCE + REFERENCE_LEN == BLOCKS);
static_assert(BLOCKS + BLOCKS_LEN == ACTIVE && ACTIVE + 1 == CONFERENCE &&
              CONFERENCE + 2 == RESERVED);

inline constexpr uint8_t STATUS_PUBLIC = ' ';
// Private and not yet read: readers treat "+" and "*" as private, so a reply defaults to private.
inline constexpr uint8_t STATUS_PRIVATE_UNREAD = '+';
inline constexpr uint8_t ACTIVE_MARK = 0xE1;
inline constexpr uint8_t LINE_END = 0xE3;  // QWK's line end inside message text

// Index record: MSBIN block number, then the conference's low byte (0xFF in PERSONAL.NDX).
inline constexpr std::size_t INDEX_RECORD_SIZE = 5;
inline constexpr uint8_t PERSONAL_CONFERENCE_BYTE = 0xFF;
inline constexpr int PERSONAL_CONFERENCE = -1;
}  // namespace qwk

// One QWK message header block, kept as its bytes.
struct QwkHeader {
    std::array<uint8_t, qwk::BLOCK_SIZE> bytes{};

    // A field's bytes as they stand (blanks included).
    std::string_view field(std::size_t off, std::size_t len) const {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()) + off, len);
    }
    // A 25-character field (To, From, Subject) as "%25.25s" prints it: right-aligned in 25
    // columns, ending early at a zero byte.
    std::string printed_25(std::size_t off) const {
        char raw[26] = {};
        field(off, 25).copy(raw, 25);
        char out[32];
        std::snprintf(out, sizeof out, "%25.25s", raw);
        return out;
    }
    // A field without its trailing blanks and zero bytes.
    std::string trimmed(std::size_t off, std::size_t len) const {
        std::string_view f = field(off, len);
        while (!f.empty() && (f.back() == ' ' || f.back() == '\0')) f.remove_suffix(1);
        return std::string(f);
    }
    // Writes `text` left-justified into a field, cut to its width and padded with blanks.
    void set_field(std::size_t off, std::size_t len, std::string_view text) {
        const std::size_t n = text.size() < len ? text.size() : len;
        if (n > 0) std::memcpy(bytes.data() + off, text.data(), n);
        std::memset(bytes.data() + off + n, ' ', len - n);
    }

    // The `blocks` field as a number: blanks around decimal digits. -1 when it holds anything
    // else, so a damaged reply header can be told from a real count.
    long block_count() const {
        std::string_view f = field(qwk::BLOCKS, qwk::BLOCKS_LEN);
        std::size_t i = 0;
        while (i < f.size() && f[i] == ' ') ++i;
        if (i == f.size() || f[i] < '0' || f[i] > '9') return -1;
        long n = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') n = n * 10 + (f[i++] - '0');
        while (i < f.size() && (f[i] == ' ' || f[i] == '\0')) ++i;
        return i == f.size() ? n : -1;
    }
    uint8_t status() const { return bytes[qwk::STATUS]; }
    uint16_t conference() const { return le::get16(bytes.data(), qwk::CONFERENCE); }
    void set_conference(uint16_t c) { le::put16(bytes.data(), qwk::CONFERENCE, c); }
};
