// SPDX-License-Identifier: Apache-2.0
// The caller's time left as the BBS gives it in chain.txt (line 16, seconds, written "900.00").
#pragma once

#include <string>

// The seconds on line 16 of chain.txt's text; NO_TIME_LIMIT when the line is missing or is not
// a plain non-negative number (blanks around it, an optional fraction).
inline constexpr double NO_TIME_LIMIT = -1;
double parse_chain_seconds_left(const std::string& text);
// The same for the file at `path`; NO_TIME_LIMIT when it cannot be read.
double read_chain_seconds_left(const std::string& path);
