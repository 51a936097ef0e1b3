// SPDX-License-Identifier: Apache-2.0
// The background picture, generated at compile time from the letter shapes below: two pixel
// rows make one text row (full, upper-half and lower-half blocks), with a shaded shadow.
#include "config/corvset_picture.h"

#include <string_view>

namespace {

constexpr int COLS = 80;
constexpr int PIXEL_ROWS = 10;  // five text rows of letters
constexpr int GAP = 2;
constexpr uint8_t BLANK_ATTR = 0x07;   // light grey on black
constexpr uint8_t BODY_ATTR = 0x0A;    // light green
constexpr uint8_t EDGE_ATTR = 0x0F;    // white
constexpr uint8_t SHADOW_ATTR = 0x07;  // light grey
constexpr uint8_t FULL = 219, LOWER = 220, UPPER = 223, SHADE = 177;

// "Corvidex", one string per letter, its pixel rows one after another, each `width` wide.
struct Glyph {
    int width;
    std::string_view rows;
};

constexpr Glyph LETTERS[] = {
    {7,
     "..####."
     ".##..##"
     "##....."
     "##....."
     "##....."
     "##....."
     "##....."
     "##....."
     ".##..##"
     "..####."},
    {7,
     "......."
     "......."
     "......."
     "......."
     ".#####."
     "##...##"
     "##...##"
     "##...##"
     "##...##"
     ".#####."},
    {7,
     "......."
     "......."
     "......."
     "......."
     "##.###."
     "###..##"
     "##....."
     "##....."
     "##....."
     "##....."},
    {7,
     "......."
     "......."
     "......."
     "......."
     "##...##"
     "##...##"
     "##...##"
     ".##.##."
     ".##.##."
     "..###.."},
    {4,
     "...."
     "...."
     ".##."
     "...."
     "###."
     ".##."
     ".##."
     ".##."
     ".##."
     "####"},
    {7,
     ".....##"
     ".....##"
     ".....##"
     ".....##"
     ".######"
     "##...##"
     "##...##"
     "##...##"
     "##...##"
     ".######"},
    {7,
     "......."
     "......."
     "......."
     "......."
     ".#####."
     "##...##"
     "#######"
     "##....."
     "##...##"
     ".#####."},
    {7,
     "......."
     "......."
     "......."
     "......."
     "##...##"
     ".##.##."
     "..###.."
     "..###.."
     ".##.##."
     "##...##"},
};

constexpr int text_width() {
    int w = 0;
    for (const Glyph& g : LETTERS) w += g.width + GAP;
    return w - GAP;
}

constexpr std::array<uint8_t, PICTURE_BYTES> make_picture() {
    std::array<uint8_t, PICTURE_BYTES> cells{};
    for (int i = 0; i < PICTURE_CELLS; ++i) {
        cells[2 * i] = ' ';
        cells[2 * i + 1] = BLANK_ATTR;
    }
    const int top = PICTURE_FIRST_LETTER_ROW - 1;  // 0-based
    const int left = (COLS - (text_width() + 1)) / 2;
    bool ink[PIXEL_ROWS / 2][COLS] = {};
    int x = left;
    for (const Glyph& g : LETTERS) {
        for (int r = 0; r < PIXEL_ROWS / 2; ++r) {
            for (int c = 0; c < g.width; ++c) {
                bool upper = g.rows[static_cast<std::size_t>(2 * r * g.width + c)] == '#';
                bool lower = g.rows[static_cast<std::size_t>((2 * r + 1) * g.width + c)] == '#';
                if (!upper && !lower) continue;
                int cell = (top + r) * COLS + x + c;
                cells[2 * cell] = upper && lower ? FULL : (upper ? UPPER : LOWER);
                cells[2 * cell + 1] = upper && lower ? BODY_ATTR : EDGE_ATTR;
                ink[r][x + c] = true;
            }
        }
        x += g.width + GAP;
    }
    // The shadow falls one cell down and to the right of the letters, on blank cells only.
    for (int r = 0; r <= PIXEL_ROWS / 2; ++r) {
        for (int c = 1; c < COLS; ++c) {
            bool lit = r < PIXEL_ROWS / 2 && ink[r][c];
            if (!lit && r > 0 && ink[r - 1][c - 1]) {
                int cell = (top + r) * COLS + c;
                cells[2 * cell] = SHADE;
                cells[2 * cell + 1] = SHADOW_ATTR;
            }
        }
    }
    return cells;
}

static_assert(PICTURE_LAST_LETTER_ROW - PICTURE_FIRST_LETTER_ROW == PIXEL_ROWS / 2);
static_assert((PICTURE_LAST_LETTER_ROW - 1) * COLS + COLS <= PICTURE_CELLS);

// Built by the compiler: the table is a constant in the program, not work at start-up.
constexpr std::array<uint8_t, PICTURE_BYTES> PICTURE = make_picture();

}  // namespace

const std::array<uint8_t, PICTURE_BYTES> CORVSET_PICTURE = PICTURE;
