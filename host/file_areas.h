// SPDX-License-Identifier: Apache-2.0
// The host's file areas: DIRS.DAT, the list of areas, and each area's file list (".dir").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/le_bytes.h"

// DIRS.DAT: 141-byte records back to back; the door reads at most 64 of them.
namespace dirs_dat {
inline constexpr std::size_t RECORD_SIZE = 141;
inline constexpr std::size_t NAME = 0, NAME_LEN = 41;
// Each offset is the previous one plus its length, with no padding: 0 + 41 = 41, 41 + 9 = 50, 50 +
// 81 = 131. A changed length moves every offset after it, and the asserts below check only the end
// of the record.
inline constexpr std::size_t FILE_NAME = 41, FILE_NAME_LEN = 9;
inline constexpr std::size_t PATH = 50, PATH_LEN = 81;
inline constexpr std::size_t DSL = 131;
inline constexpr std::size_t MIN_AGE = 132;
inline constexpr std::size_t REQUIRED_ACCESS = 133;
inline constexpr int MAX_RECORDS = 64;
// 133 + 2 + 6 = 141. Bytes 135 to 140 have no accessor here, so a record that is read, changed
// through the setters and written back keeps them, while one built from scratch leaves them zero.
static_assert(REQUIRED_ACCESS + 2 + 6 == RECORD_SIZE);  // 6 bytes the host keeps
static_assert(MAX_RECORDS * RECORD_SIZE == 9024);
}  // namespace dirs_dat

struct DirectoryRecord {
    std::array<uint8_t, dirs_dat::RECORD_SIZE> bytes{};

    std::string name() const {
        return le::get_text(bytes.data(), dirs_dat::NAME, dirs_dat::NAME_LEN);
    }
    std::string file_name() const {
        return le::get_text(bytes.data(), dirs_dat::FILE_NAME, dirs_dat::FILE_NAME_LEN);
    }
    std::string path() const {
        return le::get_text(bytes.data(), dirs_dat::PATH, dirs_dat::PATH_LEN);
    }
    uint8_t dsl() const { return bytes[dirs_dat::DSL]; }
    uint8_t min_age() const { return bytes[dirs_dat::MIN_AGE]; }
    // The field starts at the odd offset 133, so it goes through the byte helper and not through a
    // uint16_t pointer, which would be misaligned.
    uint16_t required_access() const { return le::get16(bytes.data(), dirs_dat::REQUIRED_ACCESS); }

    void set_name(const std::string& v) {
        le::put_text(bytes.data(), dirs_dat::NAME, dirs_dat::NAME_LEN, v);
    }
    void set_file_name(const std::string& v) {
        le::put_text(bytes.data(), dirs_dat::FILE_NAME, dirs_dat::FILE_NAME_LEN, v);
    }
    void set_path(const std::string& v) {
        le::put_text(bytes.data(), dirs_dat::PATH, dirs_dat::PATH_LEN, v);
    }
    void set_dsl(uint8_t v) { bytes[dirs_dat::DSL] = v; }
    void set_min_age(uint8_t v) { bytes[dirs_dat::MIN_AGE] = v; }
    void set_required_access(uint16_t v) { le::put16(bytes.data(), dirs_dat::REQUIRED_ACCESS, v); }
};

// An area's file list (".dir"): 144-byte records; record 0's size holds the file count in its
// low 16 bits, records 1 to n describe the files.
namespace upload_record {
// Record 0 is the list's header, so file n starts at byte n * 144 and a list of 3 files takes 4 *
// 144 = 576 bytes.
inline constexpr std::size_t RECORD_SIZE = 144;
inline constexpr std::size_t FILE_NAME = 0, FILE_NAME_LEN = 13;
inline constexpr std::size_t DESCRIPTION = 13, DESCRIPTION_LEN = 123;
inline constexpr std::size_t DATE = 136;
inline constexpr std::size_t SIZE = 140;
static_assert(SIZE + 4 == RECORD_SIZE && DESCRIPTION + DESCRIPTION_LEN == DATE);
}  // namespace upload_record

// One layout serves both the header record and the file records. Nothing in the bytes tells them
// apart, so the caller must go by the record's index.
struct UploadRecord {
    std::array<uint8_t, upload_record::RECORD_SIZE> bytes{};

    std::string file_name() const {
        return le::get_text(bytes.data(), upload_record::FILE_NAME, upload_record::FILE_NAME_LEN);
    }
    std::string description() const {
        return le::get_text(bytes.data(), upload_record::DESCRIPTION,
                            upload_record::DESCRIPTION_LEN);
    }
    uint32_t date() const { return le::get32(bytes.data(), upload_record::DATE); }
    // On record 0 mask this with 0xFFFF to get the file count: 0x00020005 means 5 files.
    uint32_t size() const { return le::get32(bytes.data(), upload_record::SIZE); }

    void set_file_name(const std::string& v) {
        le::put_text(bytes.data(), upload_record::FILE_NAME, upload_record::FILE_NAME_LEN, v);
    }
    void set_description(const std::string& v) {
        le::put_text(bytes.data(), upload_record::DESCRIPTION, upload_record::DESCRIPTION_LEN, v);
    }
    void set_date(uint32_t v) { le::put32(bytes.data(), upload_record::DATE, v); }
    // Replaces all 32 bits. To change only the count in record 0, carry over the upper 16 bits
    // from size().
    void set_size(uint32_t v) { le::put32(bytes.data(), upload_record::SIZE, v); }
};
