// SPDX-License-Identifier: Apache-2.0
// Code page 437 as the PC's character generator draws it, control-code glyphs included.
#include "platform/tui/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/cp437.h"

namespace tui {
namespace {

constexpr char16_t LOW[32] = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC'};

// Reverse lookup for the upper half, sorted by Unicode value once.
struct Reverse {
    std::array<std::pair<char16_t, uint8_t>, 128> rows{};
    Reverse() {
        for (int i = 0; i < 128; ++i) rows[i] = {CP437_HIGH[i], static_cast<uint8_t>(128 + i)};
        std::sort(rows.begin(), rows.end());
    }
};

}  // namespace

char32_t cp437_to_unicode(uint8_t ch) {
    if (ch < 32) return LOW[ch];
    if (ch == 127) return u'\u2302';
    if (ch > 127) return CP437_HIGH[ch - 128];
    return ch;
}

int unicode_to_cp437(char32_t wc) {
    if (wc >= 32 && wc < 127) return static_cast<int>(wc);
    if (wc == u'\u2302') return 127;
    static const Reverse reverse;
    auto it = std::lower_bound(reverse.rows.begin(), reverse.rows.end(),
                               std::pair<char16_t, uint8_t>{static_cast<char16_t>(wc), 0});
    if (wc <= 0xFFFF && it != reverse.rows.end() && it->first == wc) return it->second;
    return -1;
}

}  // namespace tui
