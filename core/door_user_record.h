// SPDX-License-Identifier: Apache-2.0
// corvidex.usr record layout: one DoorUser per caller, kept as raw bytes with field accessors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/edition.h"
#include "host/le_bytes.h"

namespace door_user_layout {
inline constexpr std::size_t NAME = 0, NAME_LEN = 31;
inline constexpr std::size_t SUBFILE_NAMES = 31, SUBFILE_NAME_LEN = 9;
inline constexpr std::size_t QSCAN = SUBFILE_NAMES + MAX_SUBS * SUBFILE_NAME_LEN;
inline constexpr std::size_t KNOWN_SUBS = QSCAN + MAX_SUBS * 2;
inline constexpr std::size_t SCAN_NEW_FILES = KNOWN_SUBS + 2;
inline constexpr std::size_t DELETE_EMAIL = SCAN_NEW_FILES + 2;
inline constexpr std::size_t PROTOCOL = DELETE_EMAIL + 2;
inline constexpr std::size_t COMPRESSION = PROTOCOL + 2;
static_assert(COMPRESSION + 2 == DOOR_USER_SIZE);
#if CORVIDEX_EDITION == 64
static_assert(QSCAN == 607 && KNOWN_SUBS == 735 && COMPRESSION == 743);
#else
static_assert(QSCAN == 319 && KNOWN_SUBS == 383 && COMPRESSION == 391);
#endif
}  // namespace door_user_layout

struct DoorUser {
    std::array<uint8_t, DOOR_USER_SIZE> bytes{};

    std::string name() const {
        return le::get_text(bytes.data(), door_user_layout::NAME, door_user_layout::NAME_LEN);
    }
    void set_name(const std::string& n) {
        le::put_text(bytes.data(), door_user_layout::NAME, door_user_layout::NAME_LEN, n);
    }
    std::string subfile_name(int i) const {
        return le::get_text(
            bytes.data(),
            door_user_layout::SUBFILE_NAMES + index(i) * door_user_layout::SUBFILE_NAME_LEN,
            door_user_layout::SUBFILE_NAME_LEN);
    }
    void set_subfile_name(int i, const std::string& n) {
        le::put_text(
            bytes.data(),
            door_user_layout::SUBFILE_NAMES + index(i) * door_user_layout::SUBFILE_NAME_LEN,
            door_user_layout::SUBFILE_NAME_LEN, n);
    }
    int16_t qscan(int i) const {
        return static_cast<int16_t>(
            le::get16(bytes.data(), door_user_layout::QSCAN + 2 * index(i)));
    }
    void set_qscan(int i, int16_t v) {
        le::put16(bytes.data(), door_user_layout::QSCAN + 2 * index(i), static_cast<uint16_t>(v));
    }
    int16_t known_subs() const { return get(door_user_layout::KNOWN_SUBS); }
    void set_known_subs(int16_t v) { put(door_user_layout::KNOWN_SUBS, v); }
    int16_t scan_new_files() const { return get(door_user_layout::SCAN_NEW_FILES); }
    void set_scan_new_files(int16_t v) { put(door_user_layout::SCAN_NEW_FILES, v); }
    int16_t delete_email() const { return get(door_user_layout::DELETE_EMAIL); }
    void set_delete_email(int16_t v) { put(door_user_layout::DELETE_EMAIL, v); }
    int16_t protocol() const { return get(door_user_layout::PROTOCOL); }
    void set_protocol(int16_t v) { put(door_user_layout::PROTOCOL, v); }
    int16_t compression() const { return get(door_user_layout::COMPRESSION); }
    void set_compression(int16_t v) { put(door_user_layout::COMPRESSION, v); }

  private:
    // Sub numbers are ints everywhere else; callers keep them in range.
    static std::size_t index(int i) { return static_cast<std::size_t>(i); }
    int16_t get(std::size_t off) const {
        return static_cast<int16_t>(le::get16(bytes.data(), off));
    }
    void put(std::size_t off, int16_t v) { le::put16(bytes.data(), off, static_cast<uint16_t>(v)); }
};
