// SPDX-License-Identifier: Apache-2.0
// The members of a zip archive as zipinfo lists them, and which of them may be extracted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace compat {

struct ZipMember {
    char type =
        '?';  // the first letter of the mode: '-' file, 'd' directory, 'l' link, '?' unknown
    std::string name;
    uint64_t size = 0;  // uncompressed, as the listing states it
};

// The member lines of zipinfo's short listing ("zipinfo -s ARCHIVE"), in archive order; header
// and total lines are skipped.
std::vector<ZipMember> parse_zipinfo_listing(std::string_view listing);

// Why a member is not extracted, or nullptr when it is a file with a safe relative name: not a
// link or other special file, no absolute path or drive, no ".." component.
const char* member_refusal(const ZipMember& member);

// Whether the member's own name (its last path component) starts with a dot: such a file would
// stay out of sight in the work directory, so it is never extracted.
bool is_hidden_member(std::string_view name);

// The member count that the listing's header line states ("number of entries: N"), or -1.
long zipinfo_entry_count(std::string_view listing);

// A member name as a pattern that unzip matches only literally.
std::string literal_unzip_pattern(std::string_view name);

}  // namespace compat
