// SPDX-License-Identifier: Apache-2.0
#include "platform/text.h"

std::string upper(std::string_view s) {
    std::string out(s);
    // ASCII only, whatever the locale: DOS names and menu keys are compared this way.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

LeadingDigits leading_digits(std::string_view s, uint64_t limit) {
    LeadingDigits r;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        ++r.count;
        if (r.over) continue;
        r.value = r.value * 10 + static_cast<uint64_t>(c - '0');
        if (r.value > limit) r.over = true;
    }
    return r;
}

uint16_t leading_digits_u16(std::string_view s) {
    uint32_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        n = (n * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFu;
    }
    return static_cast<uint16_t>(n);
}
