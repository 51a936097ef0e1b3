// SPDX-License-Identifier: Apache-2.0
// Reading back what a run left in the host files, record by record, for the tests that run
// several writers at once or kill the door: titles of posts and mails, outbound network
// records, single fields of USER.LST.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/edition.h"
#include "host/le_bytes.h"
#include "tests/support/test_support.h"

namespace reliability {

inline std::string trimmed(std::string s) {
    const std::size_t a = s.find_first_not_of(' ');
    const std::size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

inline const uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

struct PostSeen {
    std::string title;  // without the blanks "%25.25s" put in front
    uint32_t serial = 0;
};

// The live posts of a post index (records 1 to the count in record 0).
inline std::vector<PostSeen> posts_of(const std::string& index_path) {
    const std::string b = test_support::read_file(index_path);
    std::vector<PostSeen> out;
    if (b.size() < 100) return out;
    const std::size_t n = std::min<std::size_t>(le::get16(bytes_of(b), 85), b.size() / 100 - 1);
    for (std::size_t k = 1; k <= n; ++k)
        out.push_back({trimmed(le::get_text(bytes_of(b), k * 100, 81)),
                       le::get32(bytes_of(b), k * 100 + 87)});
    return out;
}

struct MailSeen {
    std::string title;
    uint16_t to_user = 0, to_sys = 0;
};

inline std::vector<MailSeen> mails_of(const std::string& email_dat) {
    const std::string b = test_support::read_file(email_dat);
    std::vector<MailSeen> out;
    for (std::size_t at = 0; at + 100 <= b.size(); at += 100) {
        const uint16_t sys = le::get16(bytes_of(b), at + 87),
                       user = le::get16(bytes_of(b), at + 89);
        if (sys == 0 && user == 0) continue;
        out.push_back({trimmed(le::get_text(bytes_of(b), at, 81)), user, sys});
    }
    return out;
}

struct NetSeen {
    uint16_t kind = 0;
    std::string title;  // the text up to its first zero byte
};

// Every record of an outbound file from byte `from`; `whole` is false when the file ends in a
// record cut off.
inline std::vector<NetSeen> net_records(const std::string& path, std::size_t from, bool& whole) {
    const std::string b = test_support::read_file(path);
    std::vector<NetSeen> out;
    whole = true;
    std::size_t at = from;
    while (at < b.size()) {
        if (b.size() - at < 24) {
            whole = false;
            break;
        }
        const std::size_t list = 2 * std::size_t{le::get16(bytes_of(b), at + 12)};
        const std::size_t text = le::get32(bytes_of(b), at + 18);
        if (at + 24 + list + text > b.size()) {
            whole = false;
            break;
        }
        const std::string body = b.substr(at + 24 + list, text);
        out.push_back({le::get16(bytes_of(b), at + 8), trimmed(body.substr(0, body.find('\0')))});
        at += 24 + list + text;
    }
    return out;
}

// One field of user n's USER.LST record.
inline uint32_t user_field(const std::string& user_lst, int n, std::size_t offset, int width) {
    const std::string b = test_support::read_file(user_lst);
    const std::size_t at = static_cast<std::size_t>(n) * USER_RECORD_SIZE + offset;
    if (at + static_cast<std::size_t>(width) > b.size()) return 0;
    return width == 1   ? bytes_of(b)[at]
           : width == 2 ? le::get16(bytes_of(b), at)
                        : le::get32(bytes_of(b), at);
}

// A level's posts a day in CONFIG.DAT, so a test can send more replies than a day allows.
inline bool set_posts_per_day(const std::string& root, int level, uint16_t per_day) {
    const std::string v{static_cast<char>(per_day & 0xFF), static_cast<char>(per_day >> 8)};
    return test_support::patch_file(root + "/CONFIG.DAT",
                                    996 + static_cast<uint64_t>(level) * 14 + 8, v);
}

}  // namespace reliability
