// SPDX-License-Identifier: Apache-2.0
// Menus of the text-window kit, made from a menu text: items separated by blanks, placed where
// they stand in the text; a leading "^" asks for a vertical menu instead, one item a row; an
// underscore in an item shows as a blank.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tui {

struct MenuItem {
    std::string label;  // as shown (underscores already blanks)
    int col = 0;        // absolute
    int row = 0;
};

struct MenuLayout {
    bool vertical = false;
    int width = 0;  // of the highlight bar: the whole text across, or the longest item down
    std::vector<MenuItem> items;
};

// Lays the items of `text` out from (col,row).
MenuLayout parse_menu_text(std::string_view text, int col, int row);

class Menu {
  public:
    Menu(std::string_view text, int col, int row);

    // Shows the menu and lets the user pick: Right, Down, Tab and Space move to the next item
    // (from the last back to the first), Left, Up and Shift-Tab to the previous one; Enter or
    // Esc chooses the highlighted item. Returns its number from 1, or 0 without a choice (the
    // input ended). The highlight stays on the chosen item for the next run.
    int run();
    int highlighted() const { return current_ + 1; }

  private:
    void draw() const;
    MenuLayout layout_;
    std::string text_;  // a horizontal menu's whole line, drawn behind its items
    int col_, row_;
    int current_ = 0;
};

}  // namespace tui
