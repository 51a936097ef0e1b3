// SPDX-License-Identifier: Apache-2.0
// Choosing the caller's character set at start-up.
#pragma once

#include <string>

#include "core/charset.h"

struct DoorState;

// How long the door waits for the terminal's answers to the UTF-8 probe (door-clock seconds).
inline constexpr double CHARSET_PROBE_WAIT_S = 3.0;

// The sysop's choice: CORVIDEX_CHARSET when set, else corvidex.cfg's line (`configured`).
Charset chosen_charset(const std::string& configured);
// Sets the console's character set for the caller of the run `s` (cp437 in local mode) from the
// choice; "auto" asks the terminal where the cursor goes after a character sent as two bytes of
// UTF-8, and takes cp437 when no answer comes. The answers are read here and never reach a menu.
// The log tells what was chosen.
void settle_caller_charset(const DoorState& s, const std::string& configured);
// The probe alone: the terminal's verdict, cp437 without a clear answer within the wait.
Charset probe_terminal_charset(double wait_s);
