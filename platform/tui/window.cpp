// SPDX-License-Identifier: Apache-2.0
// Framed windows as curses panels: the panel library keeps what lies beneath each one.
#include "platform/tui/window.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <panel.h>

namespace tui {

Window::~Window() {
    close();
}

int Window::open(int x1, int y1, int x2, int y2, uint8_t frame_attr, uint8_t fill_attr) {
    close();
    if (!active() || x1 < 1 || y1 < 1 || x2 > SCREEN_COLS || y2 > SCREEN_ROWS || x2 - x1 < 1 ||
        y2 - y1 < 1)
        return -1;
    WINDOW* w = newwin(y2 - y1 + 1, x2 - x1 + 1, y1 - 1, x1 - 1);
    if (!w) return -1;
    PANEL* p = new_panel(w);
    if (!p) {
        delwin(w);
        return -1;
    }
    win_ = w;
    panel_ = p;
    // The new panel is topmost, so absolute writes inside the rectangle land in it.
    for (int row = y1; row <= y2; ++row) {
        for (int col = x1; col <= x2; ++col) {
            bool top = row == y1, bottom = row == y2, left = col == x1, right = col == x2;
            uint8_t ch = ' ';
            if ((top || bottom) && (left || right))
                ch = top ? (left ? 218 : 191) : (left ? 192 : 217);
            else if (top || bottom)
                ch = 196;
            else if (left || right)
                ch = 179;
            put_char(col, row, ch, ch == ' ' ? fill_attr : frame_attr);
        }
    }
    return 0;
}

void Window::close() {
    if (panel_) del_panel(static_cast<PANEL*>(panel_));
    if (win_) delwin(static_cast<WINDOW*>(win_));
    panel_ = nullptr;
    win_ = nullptr;
}

}  // namespace tui
