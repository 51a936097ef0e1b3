// SPDX-License-Identifier: Apache-2.0
// Horizontal and vertical menus laid out from a menu text.
#include "platform/tui/menu.h"

#include <algorithm>

#include "platform/tui/screen.h"

namespace tui {

MenuLayout parse_menu_text(std::string_view text, int col, int row) {
    MenuLayout layout;
    if (!text.empty() && text.front() == '^') {
        layout.vertical = true;
        text.remove_prefix(1);
    }
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        MenuItem item;
        item.label = std::string(text.substr(i, end - i));
        std::replace(item.label.begin(), item.label.end(), '_', ' ');
        if (layout.vertical) {
            item.col = col;
            item.row = row + static_cast<int>(layout.items.size());
            layout.width = std::max(layout.width, static_cast<int>(item.label.size()));
        } else {
            item.col = col + static_cast<int>(i);
            item.row = row;
        }
        layout.items.push_back(std::move(item));
        i = end;
    }
    if (!layout.vertical) layout.width = static_cast<int>(text.size());
    return layout;
}

Menu::Menu(std::string_view text, int col, int row)
    : layout_(parse_menu_text(text, col, row)), col_(col), row_(row) {
    if (!layout_.vertical) {
        text_ = std::string(text);
        std::replace(text_.begin(), text_.end(), '_', ' ');
    }
}

void Menu::draw() const {
    const uint8_t normal = colour(LIGHT_GREY, BLACK);
    // Monochrome screens show the highlight bright instead of inverted.
    const uint8_t highlight = has_colour() ? colour(BLACK, LIGHT_GREY) : colour(WHITE, BLACK);
    if (!layout_.vertical && !layout_.items.empty()) put_text(col_, row_, text_, normal);
    for (std::size_t i = 0; i < layout_.items.size(); ++i) {
        const MenuItem& item = layout_.items[i];
        std::string shown = item.label;
        if (layout_.vertical) shown.resize(static_cast<std::size_t>(layout_.width), ' ');
        put_text(item.col, item.row, shown, static_cast<int>(i) == current_ ? highlight : normal);
    }
}

int Menu::run() {
    const int count = static_cast<int>(layout_.items.size());
    if (count == 0) return 0;
    hide_cursor();
    for (;;) {
        draw();
        refresh();
        switch (read_key()) {
            case K_RIGHT:
            case K_DOWN:
            case K_TAB:
            case ' ':
                current_ = (current_ + 1) % count;
                break;
            case K_LEFT:
            case K_UP:
            case K_SHIFT_TAB:
                current_ = (current_ + count - 1) % count;
                break;
            case K_ENTER:
            case K_ESC:
                return current_ + 1;
            case K_NONE:
                return 0;
            default:
                break;
        }
    }
}

}  // namespace tui
