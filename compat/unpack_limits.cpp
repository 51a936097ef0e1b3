// SPDX-License-Identifier: Apache-2.0
// The size bounds of an archive unpacked for the door.
#include "compat/unpack_limits.h"

namespace compat {

const char* listing_refusal(long members, uint64_t largest_bytes, uint64_t total_bytes,
                            uint64_t archive_bytes) {
    if (members > MAX_MEMBERS) return "too many members for a reply packet";
    if (largest_bytes > MAX_MEMBER_BYTES) return "a member is too large for a reply packet";
    if (total_bytes > MAX_TOTAL_BYTES) return "the members are too large for a reply packet";
    if (total_bytes > RATIO_FREE_BYTES && total_bytes / MAX_RATIO > archive_bytes)
        return "the members are packed too tightly to be a reply packet";
    return nullptr;
}

}  // namespace compat
