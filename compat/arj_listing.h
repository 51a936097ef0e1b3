// SPDX-License-Identifier: Apache-2.0
// The members of an arj archive as "arj v" lists them, for the checks before extraction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace compat {

struct ArjMember {
    std::string name;   // with the path the archive stores
    uint64_t size = 0;  // original size; UINT64_MAX when the listing gives none that reads
};

// Each "NNN) NAME" line of the verbose listing, with the original size from the line after it.
std::vector<ArjMember> parse_arj_listing(std::string_view listing);

}  // namespace compat
