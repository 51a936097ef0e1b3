// SPDX-License-Identifier: Apache-2.0
// Control bytes out of reply text before it is shown.
#include "upload/shown_text.h"

std::string shown_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '.';
    }
    return out;
}
