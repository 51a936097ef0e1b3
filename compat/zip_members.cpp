// SPDX-License-Identifier: Apache-2.0
// zipinfo listing reader and the safety rules for members of an untrusted zip archive.
#include "compat/zip_members.h"

#include <cctype>

namespace compat {

namespace {

// The mode field's first letter for every kind zipinfo prints.
bool is_mode_letter(char c) {
    return c == '-' || c == 'd' || c == 'l' || c == 'c' || c == 'b' || c == 'p' || c == 's' ||
           c == '?';
}

// Skips one blank-separated field; false when the line ends first.
bool skip_field(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) return false;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    return true;
}

bool is_time_field(std::string_view f) {
    return f.size() == 5 && std::isdigit(static_cast<unsigned char>(f[0])) && f[2] == ':';
}

// A decimal size field; one that does not fit counts as the largest size, never as a small one.
uint64_t parse_size(std::string_view f) {
    uint64_t n = 0;
    for (char c : f) {
        if (c == ' ') continue;
        if (c < '0' || c > '9') return UINT64_MAX;
        if (n > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

}  // namespace

std::vector<ZipMember> parse_zipinfo_listing(std::string_view listing) {
    std::vector<ZipMember> members;
    while (!listing.empty()) {
        std::size_t nl = listing.find('\n');
        std::string_view line = listing.substr(0, nl);
        listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || !is_mode_letter(line[0])) continue;
        // mode, version, system, size, type, method, date, time; the name follows one blank.
        std::size_t pos = 0;
        std::size_t time_start = 0;
        uint64_t size = 0;
        bool ok = true;
        for (int field = 0; field < 8 && ok; ++field) {
            std::size_t field_start = pos;
            ok = skip_field(line, pos);
            if (field == 3) size = parse_size(line.substr(field_start, pos - field_start));
            if (field == 7) {
                time_start = line.rfind(' ', pos - 1) + 1;
            }
        }
        if (!ok || pos >= line.size() || line[pos] != ' ') continue;
        if (!is_time_field(line.substr(time_start, pos - time_start))) continue;
        ZipMember m;
        m.type = line[0];
        m.name = std::string(line.substr(pos + 1));
        m.size = size;
        members.push_back(std::move(m));
    }
    return members;
}

const char* member_refusal(const ZipMember& member) {
    if (member.type == 'l') return "a symbolic link";
    if (member.type != '-' && member.type != '?') return "not a regular file";
    const std::string& n = member.name;
    if (n.empty()) return "an empty name";
    if (n[0] == '/' || n[0] == '\\') return "an absolute path";
    if (n.size() >= 2 && n[1] == ':') return "a path with a drive";
    // Either separator counts: an archive made on DOS may use backslashes.
    std::size_t start = 0;
    while (start <= n.size()) {
        std::size_t end = n.find_first_of("/\\", start);
        if (end == std::string::npos) end = n.size();
        if (n.compare(start, end - start, "..") == 0 && end - start == 2) return "a \"..\" path";
        start = end + 1;
    }
    return nullptr;
}

bool is_hidden_member(std::string_view name) {
    std::size_t cut = name.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
    return !last.empty() && last[0] == '.';
}

long zipinfo_entry_count(std::string_view listing) {
    static constexpr std::string_view KEY = "number of entries: ";
    std::size_t at = listing.find(KEY);
    if (at == std::string_view::npos) return -1;
    long n = 0;
    bool any = false;
    for (std::size_t i = at + KEY.size();
         i < listing.size() && std::isdigit(static_cast<unsigned char>(listing[i])); ++i) {
        any = true;
        if (n < 100000000) n = n * 10 + (listing[i] - '0');
    }
    return any ? n : -1;
}

std::string literal_unzip_pattern(std::string_view name) {
    std::string out;
    for (char c : name) {
        // A leading '-' would read as an option.
        if (c == '[' || c == '*' || c == '?' || (c == '-' && out.empty())) {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace compat
