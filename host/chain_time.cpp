// SPDX-License-Identifier: Apache-2.0
// chain.txt's line 16: the seconds the caller has left on the BBS.
#include "host/chain_time.h"

#include <cctype>

#include "platform/dos_fs.h"

namespace {

constexpr int SECONDS_LEFT_LINE = 16;
constexpr std::size_t CHAIN_MAX_BYTES = 64 * 1024;
// More than a year: no BBS limits a call so; such a number is taken as no limit.
constexpr double SECONDS_MAX = 366.0 * 24 * 3600;

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

double parse_chain_seconds_left(const std::string& text) {
    std::size_t pos = 0;
    for (int line = 1; line < SECONDS_LEFT_LINE; ++line) {
        pos = text.find('\n', pos);
        if (pos == std::string::npos) return NO_TIME_LIMIT;
        ++pos;
    }
    if (pos >= text.size()) return NO_TIME_LIMIT;
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::size_t i = pos;
    while (i < end && blank(text[i])) ++i;
    double value = 0;
    int digits = 0;
    for (; i < end && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits)
        if (value < SECONDS_MAX * 10) value = value * 10 + (text[i] - '0');
    if (i < end && text[i] == '.') {
        double unit = 0.1;
        for (++i; i < end && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
            value += unit * (text[i] - '0');
            unit /= 10;
        }
    }
    while (i < end && blank(text[i])) ++i;
    if (digits == 0 || i != end || value > SECONDS_MAX) return NO_TIME_LIMIT;
    return value;
}

double read_chain_seconds_left(const std::string& path) {
    std::string text;
    if (!dos::read_whole_file(path, text, CHAIN_MAX_BYTES)) return NO_TIME_LIMIT;
    return parse_chain_seconds_left(text);
}
