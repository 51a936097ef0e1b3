// SPDX-License-Identifier: Apache-2.0
// The configuration program's background: a text-screen picture of 1750 character-and-colour
// cells (rows 1 to 21 and the first 70 cells of row 22) with the product name in large letters.
#pragma once

#include <array>
#include <cstdint>

constexpr int PICTURE_CELLS = 1750;
constexpr int PICTURE_BYTES = 2 * PICTURE_CELLS;
constexpr int PICTURE_FIRST_LETTER_ROW = 9;  // the letters and their shadow fill rows 9 to 14
constexpr int PICTURE_LAST_LETTER_ROW = 14;

extern const std::array<uint8_t, PICTURE_BYTES> CORVSET_PICTURE;
