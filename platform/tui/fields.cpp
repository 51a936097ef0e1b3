// SPDX-License-Identifier: Apache-2.0
// Screens of input fields: one line editor per field, the cursor always at the end of the text.
#include "platform/tui/fields.h"

#include <algorithm>

namespace tui {

void FieldScreen::add_field(int col, int row, int width, std::string text) {
    InputField f;
    f.col = col;
    f.row = row;
    f.width = std::max(width, 1);
    f.text = std::move(text);
    fields_.push_back(std::move(f));
}

void FieldScreen::add_message(int col, int row, std::string text) {
    if (fields_.empty()) return;
    fields_.back().message_col = col;
    fields_.back().message_row = row;
    fields_.back().message = std::move(text);
}

void FieldScreen::draw_field(std::size_t i, bool active) const {
    const InputField& f = fields_[i];
    const auto width = static_cast<std::size_t>(f.width);
    std::string shown;
    if (active && f.text.size() >= width)
        shown = f.text.substr(f.text.size() - (width - 1));  // the end, where typing goes
    else
        shown = f.text.substr(0, width);
    shown.resize(width, ' ');
    put_text(f.col, f.row, shown, active ? active_attr : field_attr);
    if (active) {
        int at = static_cast<int>(std::min(f.text.size(), width - 1));
        set_cursor(f.col + at, f.row);
    }
}

int FieldScreen::run() {
    if (fields_.empty()) return 0;
    for (std::size_t i = 0; i < fields_.size(); ++i) draw_field(i, false);
    const std::size_t count = fields_.size();
    std::size_t current = 0;
    for (;;) {
        InputField& f = fields_[current];
        if (!f.message.empty()) put_text(f.message_col, f.message_row, f.message, message_attr);
        draw_field(current, true);
        refresh();
        int key = read_key();
        std::size_t next = current;
        switch (key) {
            case K_DOWN:
            case K_RIGHT:
            case K_TAB:
            case K_ENTER:
                next = (current + 1) % count;
                break;
            case K_UP:
            case K_LEFT:
            case K_SHIFT_TAB:
                next = (current + count - 1) % count;
                break;
            case K_BACKSPACE:
                if (!f.text.empty()) f.text.pop_back();
                break;
            case K_ESC:
                draw_field(current, false);
                hide_cursor();
                return 0;
            case K_NONE:
                hide_cursor();
                return -1;
            default:
                if (key >= 32 && key <= 255 && f.text.size() < static_cast<std::size_t>(f.width))
                    f.text.push_back(static_cast<char>(key));
                break;
        }
        if (next != current) {
            draw_field(current, false);
            current = next;
        }
    }
}

}  // namespace tui
