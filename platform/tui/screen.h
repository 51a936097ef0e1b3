// SPDX-License-Identifier: Apache-2.0
// The 80x25 colour text screen of the text-window kit, on ncursesw: absolute coordinates
// (columns 1-80, rows 1-25), PC colour attributes (foreground | background << 4), CP437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tui {

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;

// PC text colours.
enum : uint8_t {
    BLACK = 0,
    BLUE = 1,
    GREEN = 2,
    CYAN = 3,
    RED = 4,
    MAGENTA = 5,
    BROWN = 6,
    LIGHT_GREY = 7,
    DARK_GREY = 8,
    LIGHT_BLUE = 9,
    LIGHT_GREEN = 10,
    LIGHT_CYAN = 11,
    LIGHT_RED = 12,
    LIGHT_MAGENTA = 13,
    YELLOW = 14,
    WHITE = 15,
};
constexpr uint8_t colour(uint8_t fg, uint8_t bg) {
    return static_cast<uint8_t>(fg | (bg << 4));
}

// Checks that the terminal on stdin/stdout is at least 80x25 without drawing anything.
// 0, or -1 with a one-line reason.
int check_terminal(std::string& why);

// Takes over the terminal (alternate screen, raw keys, no echo) and clears it; restored by
// shutdown(), at exit, and on a terminating signal. 0, or -1 when curses cannot start.
int init();
void shutdown();
bool active();
bool has_colour();  // false on a monochrome terminal

// Writes CP437 text at an absolute position, into whatever window is topmost at each cell.
void put_text(int col, int row, std::string_view cp437, uint8_t attr);
void put_char(int col, int row, uint8_t ch, uint8_t attr);
// Copies character-and-colour byte pairs onto the screen itself from (1,1), row by row.
void put_cells(const uint8_t* cells, std::size_t count);
void clear_screen();

// The cursor, shown at an absolute position or hidden.
void set_cursor(int col, int row);
void hide_cursor();
// Brings the terminal up to date with every change made since the last refresh.
void refresh();

// Keys: CP437 bytes 32-255 for typed characters, the values below for the rest.
enum Key : int {
    K_NONE = -1,  // end of input: the terminal has gone
    K_OTHER = 0x1000,
    K_ENTER,
    K_ESC,
    K_TAB,
    K_SHIFT_TAB,
    K_UP,
    K_DOWN,
    K_LEFT,
    K_RIGHT,
    K_BACKSPACE,
};
int read_key();

// A copy of the whole screen (not of the windows above it), put back by restore().
class ScreenSave {
  public:
    ScreenSave();
    ~ScreenSave();
    ScreenSave(const ScreenSave&) = delete;
    ScreenSave& operator=(const ScreenSave&) = delete;
    void restore();

  private:
    void* copy_ = nullptr;
};

}  // namespace tui
