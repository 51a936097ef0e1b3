// SPDX-License-Identifier: Apache-2.0
// The text screen on ncursesw and its panel library: colour pairs for the PC attributes, CP437
// cells, absolute positions resolved to the topmost window, keys, and the terminal given back
// on every way out.
#include "platform/tui/screen.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <panel.h>

#include "platform/tui/cp437.h"

namespace tui {
namespace {

enum class Palette { sixteen, eight, mono };

bool g_active = false;
bool g_utf8 = true;
Palette g_palette = Palette::mono;
int g_cursor_col = 1, g_cursor_row = 1;
bool g_cursor_shown = false;

// PC colour order (blue before red) to curses order.
constexpr short CURSES_COLOUR[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void set_up_palette() {
    g_palette = Palette::mono;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
        g_palette = Palette::sixteen;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                init_pair(static_cast<short>(1 + bg * 16 + fg),
                          static_cast<short>(CURSES_COLOUR[fg & 7] + (fg & 8)), CURSES_COLOUR[bg]);
    } else if (COLORS >= 8 && COLOR_PAIRS > 64) {
        g_palette = Palette::eight;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg)
                init_pair(static_cast<short>(1 + bg * 8 + fg), CURSES_COLOUR[fg],
                          CURSES_COLOUR[bg]);
    }
}

void curses_attr(uint8_t attr, attr_t& a, short& pair) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    a = A_NORMAL;
    pair = 0;
    switch (g_palette) {
        case Palette::sixteen:
            pair = static_cast<short>(1 + bg * 16 + fg);
            break;
        case Palette::eight:
            pair = static_cast<short>(1 + bg * 8 + (fg & 7));
            if (fg & 8) a |= A_BOLD;
            break;
        case Palette::mono:
            // A light background reads as reverse video, a bright foreground as bold.
            if (bg != 0 && fg == 0) a |= A_REVERSE;
            if (fg & 8) a |= A_BOLD;
            break;
    }
}

// Line and block characters for a terminal that cannot show Unicode.
chtype ascii_glyph(uint8_t ch) {
    switch (ch) {
        case 196:
        case 205:
            return ACS_HLINE;
        case 179:
        case 186:
            return ACS_VLINE;
        case 218:
        case 201:
            return ACS_ULCORNER;
        case 191:
        case 187:
            return ACS_URCORNER;
        case 192:
        case 200:
            return ACS_LLCORNER;
        case 217:
        case 188:
            return ACS_LRCORNER;
        case 176:
        case 177:
        case 178:
            return ACS_CKBOARD;
        case 219:
        case 220:
        case 223:
        case 254:
            return ACS_BLOCK;
        default:
            break;
    }
    return (ch >= 32 && ch < 127) ? ch : (ch == 0 ? ' ' : '?');
}

void put_cell(WINDOW* w, int y, int x, uint8_t ch, uint8_t attr) {
    attr_t a;
    short pair;
    curses_attr(attr, a, pair);
    if (g_utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
        cchar_t cell;
        setcchar(&cell, text, a, pair, nullptr);
        // The bottom-right cell cannot be added without scrolling; inserting it does not move.
        if (w == stdscr && y == SCREEN_ROWS - 1 && x == SCREEN_COLS - 1) {
            wmove(w, y, x);
            wins_wch(w, &cell);
        } else {
            mvwadd_wch(w, y, x, &cell);
        }
    } else {
        chtype c = ascii_glyph(ch) | a | COLOR_PAIR(pair);
        if (w == stdscr && y == SCREEN_ROWS - 1 && x == SCREEN_COLS - 1)
            mvwinsch(w, y, x, c);
        else
            mvwaddch(w, y, x, c);
    }
}

// The topmost window that covers the cell, else the screen itself.
WINDOW* layer_at(int col, int row, int& y, int& x) {
    for (PANEL* p = panel_below(nullptr); p; p = panel_below(p)) {
        WINDOW* w = panel_window(p);
        if (w == stdscr) break;
        int by, bx, my, mx;
        getbegyx(w, by, bx);
        getmaxyx(w, my, mx);
        if (row - 1 >= by && row - 1 < by + my && col - 1 >= bx && col - 1 < bx + mx) {
            y = row - 1 - by;
            x = col - 1 - bx;
            return w;
        }
    }
    y = row - 1;
    x = col - 1;
    return stdscr;
}

void leave_curses() {
    if (!g_active) return;
    g_active = false;
    curs_set(1);
    endwin();
}

extern "C" void on_fatal_signal(int sig) {
    leave_curses();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

extern "C" void on_exit_restore() {
    leave_curses();
}

}  // namespace

int check_terminal(std::string& why) {
    struct winsize ws {};
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) {
        why = "needs a terminal of at least 80x25 characters; standard output is not a terminal";
        return -1;
    }
    if (ws.ws_col < SCREEN_COLS || ws.ws_row < SCREEN_ROWS) {
        why = "needs a terminal of at least 80x25 characters; this one is " +
              std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row);
        return -1;
    }
    return 0;
}

int init() {
    if (g_active) return 0;
    std::setlocale(LC_ALL, "");
    g_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    static bool hooks = false;
    if (!hooks) {
        hooks = true;
        std::atexit(on_exit_restore);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, on_fatal_signal);
    }
    if (!newterm(nullptr, stdout, stdin)) return -1;
    g_active = true;
    if (LINES < SCREEN_ROWS || COLS < SCREEN_COLS) {
        leave_curses();
        return -1;
    }
    set_up_palette();
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // Long enough for an arrow key's bytes to arrive together, short enough for a lone Esc.
    set_escdelay(100);
    clear_screen();
    hide_cursor();
    refresh();
    return 0;
}

void shutdown() {
    leave_curses();
}
bool active() {
    return g_active;
}
bool has_colour() {
    return g_palette != Palette::mono;
}

void put_char(int col, int row, uint8_t ch, uint8_t attr) {
    if (!g_active || col < 1 || col > SCREEN_COLS || row < 1 || row > SCREEN_ROWS) return;
    int y, x;
    WINDOW* w = layer_at(col, row, y, x);
    put_cell(w, y, x, ch, attr);
}

void put_text(int col, int row, std::string_view cp437, uint8_t attr) {
    for (std::size_t i = 0; i < cp437.size(); ++i)
        put_char(col + static_cast<int>(i), row, static_cast<uint8_t>(cp437[i]), attr);
}

void put_cells(const uint8_t* cells, std::size_t count) {
    if (!g_active) return;
    for (std::size_t i = 0; i < count && i < std::size_t{SCREEN_COLS * SCREEN_ROWS}; ++i)
        put_cell(stdscr, static_cast<int>(i / SCREEN_COLS), static_cast<int>(i % SCREEN_COLS),
                 cells[2 * i], cells[2 * i + 1]);
}

void clear_screen() {
    if (!g_active) return;
    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int col = 0; col < SCREEN_COLS; ++col)
            put_cell(stdscr, row, col, ' ', colour(LIGHT_GREY, BLACK));
}

void set_cursor(int col, int row) {
    g_cursor_col = col;
    g_cursor_row = row;
    g_cursor_shown = true;
}

void hide_cursor() {
    g_cursor_shown = false;
}

void refresh() {
    if (!g_active) return;
    update_panels();
    if (g_cursor_shown) {
        int y, x;
        WINDOW* w = layer_at(g_cursor_col, g_cursor_row, y, x);
        wmove(w, y, x);
        wnoutrefresh(w);
        curs_set(1);
    } else {
        curs_set(0);
    }
    doupdate();
}

int read_key() {
    if (!g_active) return K_NONE;
    for (;;) {
        wint_t wc = 0;
        int r = wget_wch(stdscr, &wc);
        if (r == ERR) return K_NONE;
        if (r == KEY_CODE_YES) {
            switch (wc) {
                case KEY_UP:
                    return K_UP;
                case KEY_DOWN:
                    return K_DOWN;
                case KEY_LEFT:
                    return K_LEFT;
                case KEY_RIGHT:
                    return K_RIGHT;
                case KEY_BTAB:
                    return K_SHIFT_TAB;
                case KEY_ENTER:
                    return K_ENTER;
                case KEY_BACKSPACE:
                    return K_BACKSPACE;
                case KEY_RESIZE:
                    continue;  // the screen keeps its 80x25 layout
                default:
                    return K_OTHER;
            }
        }
        switch (wc) {
            case '\r':
            case '\n':
                return K_ENTER;
            case 27:
                return K_ESC;
            case '\t':
                return K_TAB;
            case 8:
            case 127:
                return K_BACKSPACE;
            default:
                break;
        }
        int ch = unicode_to_cp437(static_cast<char32_t>(wc));
        return ch >= 32 ? ch : K_OTHER;
    }
}

ScreenSave::ScreenSave() {
    if (g_active) copy_ = dupwin(stdscr);
}

ScreenSave::~ScreenSave() {
    if (copy_) delwin(static_cast<WINDOW*>(copy_));
}

void ScreenSave::restore() {
    if (!copy_ || !g_active) return;
    overwrite(static_cast<WINDOW*>(copy_), stdscr);
    touchwin(stdscr);
}

}  // namespace tui
