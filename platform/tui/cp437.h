// SPDX-License-Identifier: Apache-2.0
// Code page 437 and Unicode: how the text screen's bytes are shown and how typed characters
// become bytes again.
#pragma once

#include <cstdint>

namespace tui {

// The Unicode character a CP437 byte shows as on a PC screen (0 shows as a blank).
char32_t cp437_to_unicode(uint8_t ch);
// The CP437 byte for a typed character, or -1 when the code page has none.
int unicode_to_cp437(char32_t wc);

}  // namespace tui
