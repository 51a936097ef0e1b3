// SPDX-License-Identifier: Apache-2.0
// Reading the member list of "arj v".
#include "compat/arj_listing.h"

#include <cctype>

namespace compat {

namespace {

uint64_t size_field(std::string_view f) {
    uint64_t n = 0;
    for (char c : f) {
        if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return f.empty() ? UINT64_MAX : n;
}

}  // namespace

// "arj v": a line "001) NAME" for each member, then a line whose third field is its size.
std::vector<ArjMember> parse_arj_listing(std::string_view listing) {
    std::vector<ArjMember> members;
    bool want_size = false;
    while (!listing.empty()) {
        std::size_t nl = listing.find('\n');
        std::string_view line = listing.substr(0, nl);
        listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t digits = 0;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        if (digits >= 3 && line.compare(digits, 2, ") ") == 0) {
            members.push_back({std::string(line.substr(digits + 2)), UINT64_MAX});
            want_size = true;
            continue;
        }
        if (!want_size) continue;
        want_size = false;
        std::vector<std::string_view> fields;
        for (std::size_t pos = 0; pos < line.size() && fields.size() < 3;) {
            while (pos < line.size() && line[pos] == ' ') ++pos;
            std::size_t end = line.find(' ', pos);
            if (end == std::string_view::npos) end = line.size();
            if (end > pos) fields.push_back(line.substr(pos, end - pos));
            pos = end;
        }
        if (fields.size() == 3) members.back().size = size_field(fields[2]);
    }
    return members;
}

}  // namespace compat
