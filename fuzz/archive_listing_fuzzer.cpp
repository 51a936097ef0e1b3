// SPDX-License-Identifier: Apache-2.0
// Fuzzes the readers of the archivers' listings (zipinfo's short listing, arj's verbose one) and
// the checks made on them before anything is extracted from a caller's packet. Whatever the
// listing says, a member that passes the checks has a relative name without a ".." component
// whose own name is not hidden, and a listing within bounds holds no more than the bounds allow.
//
// Input: the first byte picks the reader (even: zipinfo, odd: arj); the rest is the listing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compat/arj_listing.h"
#include "compat/unpack_limits.h"
#include "compat/zip_members.h"
#include "fuzz/fuzz_bbs.h"

namespace {

// The rules written out plainly, to hold the checks to.
bool safe_by_hand(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::string part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == "..") return false;
            part.clear();
        } else {
            part += name[i];
        }
    }
    const std::size_t cut = name.find_last_of("/\\");
    const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    return last.empty() || last[0] != '.';
}

void check_bounds(long members, uint64_t largest, uint64_t total, uint64_t archive_bytes) {
    if (compat::listing_refusal(members, largest, total, archive_bytes) != nullptr) return;
    if (members > compat::MAX_MEMBERS || largest > compat::MAX_MEMBER_BYTES ||
        total > compat::MAX_TOTAL_BYTES)
        fuzz::fail("a listing beyond the bounds was let through");
}

uint64_t add_capped(uint64_t a, uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view listing(reinterpret_cast<const char*>(data + 1), size - 1);
    const uint64_t archive_bytes = size * 7;  // any size will do; the ratio check uses it
    uint64_t largest = 0, total = 0;
    if (data[0] % 2 == 0) {
        const auto members = compat::parse_zipinfo_listing(listing);
        for (const compat::ZipMember& m : members) {
            largest = std::max(largest, m.size);
            total = add_capped(total, m.size);
            const bool passes =
                compat::member_refusal(m) == nullptr && !compat::is_hidden_member(m.name);
            if (passes && !safe_by_hand(m.name)) fuzz::fail("an unsafe zip member passed");
            if (passes && m.type != '-' && m.type != '?') fuzz::fail("a special file passed");
        }
        const long count =
            std::max(compat::zipinfo_entry_count(listing), static_cast<long>(members.size()));
        check_bounds(count, largest, total, archive_bytes);
        (void)compat::literal_unzip_pattern(listing.substr(0, 300));
    } else {
        const auto members = compat::parse_arj_listing(listing);
        for (const compat::ArjMember& m : members) {
            largest = std::max(largest, m.size);
            total = add_capped(total, m.size);
        }
        check_bounds(static_cast<long>(members.size()), largest, total, archive_bytes);
    }
    return 0;
}
