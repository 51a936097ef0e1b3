// SPDX-License-Identifier: Apache-2.0
// The host's user, configuration and modem records (USER.LST, CONFIG.DAT, MODEM.DAT) and the
// chain file: layout constants and field accessors over the raw record bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/edition.h"
#include "host/le_bytes.h"

// USER.LST record layout. Offsets are the same in both editions; qscan_ptr_hi exists only in
// the 832-byte record of the 64-sub edition.
namespace user_lst {
inline constexpr std::size_t RECORD_SIZE_64 = 832;
inline constexpr std::size_t RECORD_SIZE_32 = 700;
inline constexpr std::size_t NAME = 0, NAME_LEN = 31;
inline constexpr std::size_t AGE = 384;
inline constexpr std::size_t SL = 391;
inline constexpr std::size_t DSL = 392;
inline constexpr std::size_t MAIL_WAITING = 423;
inline constexpr std::size_t MESSAGES_POSTED = 434;
inline constexpr std::size_t POSTS_TODAY = 440;
inline constexpr std::size_t BOARD_ACCESS = 444;
inline constexpr std::size_t DIR_ACCESS = 446;
inline constexpr std::size_t RESTRICTIONS = 448;
inline constexpr std::size_t QSCAN_PTR = 476;  // 33 x u32
inline constexpr int QSCAN_PTR_COUNT = 33;
inline constexpr std::size_t STATUS_FLAGS = 620;
inline constexpr std::size_t NET_POSTS = 661;
inline constexpr std::size_t QSCAN_PTR_HI = 704;  // 32 x u32, 64-sub edition only
inline constexpr int QSCAN_PTR_HI_COUNT = 32;
inline constexpr uint32_t STATUS_SHORT_MESSAGE = 0x20;
inline constexpr uint16_t RESTRICT_NO_POST = 0x0020;
inline constexpr uint16_t RESTRICT_UNVALIDATED = 0x0004;
inline constexpr uint16_t RESTRICT_NO_NET_POST_A = 0x0100;
inline constexpr uint16_t RESTRICT_NO_NET_POST_B = 0x0200;
static_assert(QSCAN_PTR + 4 * QSCAN_PTR_COUNT <= STATUS_FLAGS);
static_assert(QSCAN_PTR_HI + 4 * QSCAN_PTR_HI_COUNT == RECORD_SIZE_64);
}  // namespace user_lst

// One USER.LST record of this edition, as read.
struct HostUser {
    std::array<uint8_t, USER_RECORD_SIZE> bytes{};
};

// The door's working subset of the caller's record.
struct UserFields {
    std::string name;
    uint8_t sl = 0;
    uint8_t dsl = 0;
    uint8_t mail_waiting = 0;
    uint8_t age = 0;
    uint16_t board_access = 0;
    uint16_t dir_access = 0;
    uint16_t restrictions = 0;
    uint16_t messages_posted = 0;
    uint16_t posts_today = 0;
    std::array<uint32_t, 33> qscan_ptr{};
    uint16_t net_posts = 0;
#if CORVIDEX_EDITION == 64
    std::array<uint32_t, 32> qscan_ptr_hi{};
#endif
    bool operator==(const UserFields&) const = default;
};

// The last-read pointer of sub index i (0 to MAX_SUBS - 1).
uint32_t qscan_pointer(const UserFields& u, int sub_index);
void set_qscan_pointer(UserFields& u, int sub_index, uint32_t value);
// Every last-read pointer of `from` into `to`, in either edition.
inline void copy_qscan_pointers(UserFields& to, const UserFields& from) {
    to.qscan_ptr = from.qscan_ptr;
#if CORVIDEX_EDITION == 64
    to.qscan_ptr_hi = from.qscan_ptr_hi;
#endif
}

// CONFIG.DAT layout.
namespace config_dat {
inline constexpr std::size_t SIZE = 5660;
inline constexpr std::size_t MSGS_DIR = 42, DIR_LEN = 81;
inline constexpr std::size_t GFILES_DIR = 123;
inline constexpr std::size_t DATA_DIR = 204;
inline constexpr std::size_t TEMP_DIR = 367;
inline constexpr std::size_t SYSTEM_NAME = 772, SYSTEM_NAME_LEN = 51;
inline constexpr std::size_t SYSTEM_PHONE = 823, SYSTEM_PHONE_LEN = 13;
inline constexpr std::size_t SYSOP_NAME = 836, SYSOP_NAME_LEN = 51;
inline constexpr std::size_t COM_PORT = 951;
inline constexpr std::size_t NODE_NUMBER = 954;
inline constexpr std::size_t SL_LIMITS = 996;  // 256 x SecurityLevelLimits
inline constexpr std::size_t SL_LIMITS_SIZE = 14;
inline constexpr std::size_t SL_POSTS_PER_DAY = 8;  // within one SecurityLevelLimits
inline constexpr std::size_t SL_ABILITY = 10;
inline constexpr uint32_t ABILITY_SEE_ANONYMOUS = 0x4;
inline constexpr std::size_t ARCHIVERS = 4811;  // 4 x ArchiverEntry
inline constexpr std::size_t ARCHIVER_SIZE = 100;
inline constexpr std::size_t ARC_EXTENSION = 0, ARC_EXTENSION_LEN = 4;
inline constexpr std::size_t ARC_ADD = 4, ARC_EXTRACT = 36, ARC_COMMAND_LEN = 32;
// The host's user-record length (0 when not recorded): the edition guard compares it.
inline constexpr std::size_t USER_RECORD_LENGTH = 5313;
static_assert(SL_LIMITS + 256 * SL_LIMITS_SIZE <= ARCHIVERS);
static_assert(ARCHIVERS + 4 * ARCHIVER_SIZE <= SIZE);
}  // namespace config_dat

// CONFIG.DAT as read. The door changes only its in-memory temp_dir.
struct HostConfig {
    std::array<uint8_t, config_dat::SIZE> bytes{};

    std::string msgs_dir() const {
        return le::get_text(bytes.data(), config_dat::MSGS_DIR, config_dat::DIR_LEN);
    }
    std::string gfiles_dir() const {
        return le::get_text(bytes.data(), config_dat::GFILES_DIR, config_dat::DIR_LEN);
    }
    std::string data_dir() const {
        return le::get_text(bytes.data(), config_dat::DATA_DIR, config_dat::DIR_LEN);
    }
    std::string temp_dir() const {
        return le::get_text(bytes.data(), config_dat::TEMP_DIR, config_dat::DIR_LEN);
    }
    void set_temp_dir(const std::string& d) {
        le::put_text(bytes.data(), config_dat::TEMP_DIR, config_dat::DIR_LEN, d);
    }
    std::string system_name() const {
        return le::get_text(bytes.data(), config_dat::SYSTEM_NAME, config_dat::SYSTEM_NAME_LEN);
    }
    std::string system_phone() const {
        return le::get_text(bytes.data(), config_dat::SYSTEM_PHONE, config_dat::SYSTEM_PHONE_LEN);
    }
    std::string sysop_name() const {
        return le::get_text(bytes.data(), config_dat::SYSOP_NAME, config_dat::SYSOP_NAME_LEN);
    }
    uint8_t com_port() const { return bytes[config_dat::COM_PORT]; }
    uint16_t node_number() const { return le::get16(bytes.data(), config_dat::NODE_NUMBER); }
    uint16_t posts_per_day(uint8_t sl) const {
        return le::get16(bytes.data(), config_dat::SL_LIMITS + sl * config_dat::SL_LIMITS_SIZE +
                                           config_dat::SL_POSTS_PER_DAY);
    }
    uint32_t ability(uint8_t sl) const {
        return le::get32(bytes.data(), config_dat::SL_LIMITS + sl * config_dat::SL_LIMITS_SIZE +
                                           config_dat::SL_ABILITY);
    }
    // Archiver entries 0 to 3 (numbered 1 to 4 in the menus).
    std::string archiver_extension(int i) const {
        return le::get_text(bytes.data(), arc(i) + config_dat::ARC_EXTENSION,
                            config_dat::ARC_EXTENSION_LEN);
    }
    std::string archiver_add(int i) const {
        return le::get_text(bytes.data(), arc(i) + config_dat::ARC_ADD,
                            config_dat::ARC_COMMAND_LEN);
    }
    std::string archiver_extract(int i) const {
        return le::get_text(bytes.data(), arc(i) + config_dat::ARC_EXTRACT,
                            config_dat::ARC_COMMAND_LEN);
    }
    uint16_t user_record_length() const {
        return le::get16(bytes.data(), config_dat::USER_RECORD_LENGTH);
    }

  private:
    static std::size_t arc(int i) {
        return config_dat::ARCHIVERS + static_cast<std::size_t>(i & 3) * config_dat::ARCHIVER_SIZE;
    }
};

// MODEM.DAT: only the port speed word is used.
namespace modem_dat {
inline constexpr std::size_t PORT_SPEED = 817;
inline constexpr std::size_t MIN_SIZE = 819;
}  // namespace modem_dat
