// SPDX-License-Identifier: Apache-2.0
// Text from a reply packet as it may be shown on the caller's line and the sysop's screen.
#pragma once

#include <string>
#include <string_view>

// `text` with every control byte (below 0x20, and 0x7F) made a '.', so that nothing a caller put
// into a subject or address can move the cursor, retitle a window or make a terminal answer
// into the door's keyboard. Code-page-437 letters from 0x80 up are kept.
std::string shown_text(std::string_view text);
