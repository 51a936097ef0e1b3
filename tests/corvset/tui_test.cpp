// SPDX-License-Identifier: Apache-2.0
// The text-window kit's pure parts and corvset's background picture.
#include <gtest/gtest.h>

#include <set>

#include "config/corvset_picture.h"
#include "platform/tui/cp437.h"
#include "platform/tui/menu.h"

namespace {

TEST(TuiMenuText, HorizontalItemsStandWhereTheTextPutsThem) {
    tui::MenuLayout m = tui::parse_menu_text(
        "  About                       Bauds                   Misc              Exit", 1, 1);
    EXPECT_FALSE(m.vertical);
    ASSERT_EQ(m.items.size(), 4u);
    const char* labels[] = {"About", "Bauds", "Misc", "Exit"};
    const int cols[] = {3, 31, 55, 73};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.items[i].label, labels[i]);
        EXPECT_EQ(m.items[i].col, cols[i]);
        EXPECT_EQ(m.items[i].row, 1);
    }
}

TEST(TuiMenuText, CaretMakesAVerticalMenuAndUnderscoresShowAsBlanks) {
    tui::MenuLayout m = tui::parse_menu_text("^Exit/Save Exit_w/o_Save", 65, 3);
    EXPECT_TRUE(m.vertical);
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_EQ(m.items[0].label, "Exit/Save");
    EXPECT_EQ(m.items[1].label, "Exit w/o Save");
    EXPECT_EQ(m.items[0].col, 65);
    EXPECT_EQ(m.items[1].col, 65);
    EXPECT_EQ(m.items[0].row, 3);
    EXPECT_EQ(m.items[1].row, 4);
    EXPECT_EQ(m.width, 13);
}

TEST(TuiCp437, PcGlyphs) {
    const std::pair<uint8_t, char32_t> cases[] = {
        {'A', U'A'},      {205, U'\u2550'}, {196, U'\u2500'}, {218, U'\u250C'}, {177, U'\u2592'},
        {219, U'\u2588'}, {220, U'\u2584'}, {223, U'\u2580'}, {130, U'\u00E9'}, {225, U'\u00DF'},
        {1, U'\u263A'},   {127, U'\u2302'}, {255, U'\u00A0'}, {0, U' '}};
    for (auto [ch, wc] : cases) EXPECT_EQ(tui::cp437_to_unicode(ch), wc) << int(ch);
}

TEST(TuiCp437, EveryPrintableByteCanBeTypedBack) {
    for (int ch = 32; ch < 256; ++ch)
        EXPECT_EQ(tui::unicode_to_cp437(tui::cp437_to_unicode(static_cast<uint8_t>(ch))), ch);
    EXPECT_EQ(tui::unicode_to_cp437(U'\u20AC'), -1);  // the euro sign is not in the code page
    EXPECT_EQ(tui::unicode_to_cp437(U'\U0001F600'), -1);
}

TEST(CorvsetPicture, LettersOnRowsNineToFourteenOnly) {
    ASSERT_EQ(CORVSET_PICTURE.size(), 3500u);
    std::set<int> chars, attrs;
    for (int cell = 0; cell < PICTURE_CELLS; ++cell) {
        const int row = cell / 80 + 1;
        const uint8_t ch = CORVSET_PICTURE[2 * cell], attr = CORVSET_PICTURE[2 * cell + 1];
        if (row < PICTURE_FIRST_LETTER_ROW || row > PICTURE_LAST_LETTER_ROW) {
            ASSERT_EQ(ch, ' ') << "row " << row;
            ASSERT_EQ(attr, 0x07) << "row " << row;
        } else if (ch != ' ') {
            chars.insert(ch);
            attrs.insert(attr);
        }
    }
    EXPECT_EQ(chars, (std::set<int>{177, 219, 220, 223}));
    EXPECT_EQ(attrs, (std::set<int>{0x07, 0x0A, 0x0F}));  // light grey, light green, white
    for (int row = PICTURE_FIRST_LETTER_ROW; row <= PICTURE_LAST_LETTER_ROW; ++row) {
        bool inked = false;
        for (int col = 0; col < 80; ++col)
            inked |= CORVSET_PICTURE[2 * ((row - 1) * 80 + col)] != ' ';
        EXPECT_TRUE(inked) << "row " << row;
    }
}

}  // namespace
