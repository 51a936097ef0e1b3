// SPDX-License-Identifier: Apache-2.0
// Console I/O: the local screen always, the caller's line in remote mode; key waits with the
// inactivity time-out and the lost-carrier exit; the shared screen conventions.
#include "core/console_io.h"

#include <cstdio>
#include <cstdlib>

#include "core/charset.h"
#include "core/serial_port.h"
#include "core/time_left.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_log.h"

namespace {

CallerTerminal terminal;

bool remote() {
    return terminal.remote;
}

LostLineHandler lost_line_handler = nullptr;

[[noreturn]] void lost_line() {
    if (lost_line_handler != nullptr) lost_line_handler();
    // No session to end (the handler returned or none was installed): nothing can go on here.
    console::restore();
    std::exit(0);
}

// Set once typed-ahead keys were dropped before a prompt went out; the key wait that follows
// must not drop again, or a quick answer to that prompt would be lost.
bool dropped_before_prompt = false;

// A UTF-8 caller's key may come in several bytes; what is left of one belongs to no later key.
Utf8KeyDecoder key_decoder;

void flush_rx() {
    port_flush_rx();
    key_decoder.reset();
}

// Keys typed while the door was busy are not answers: dropped here unless the prompt's own
// drop already took them.
void drop_unless_dropped_for_prompt() {
    if (!dropped_before_prompt) flush_rx();
    dropped_before_prompt = false;
}

// Every screen byte for the caller passes here; a UTF-8 terminal gets the code page translated.
// File transfers never come this way: the transfer program gets the line itself.
void send_bytes_to_caller(const std::string& text) {
    if (terminal.charset == Charset::utf8) {
        std::string out;
        // A terminal of today takes a form feed for a line feed: the screen is cleared the ANSI
        // way instead.
        if (text == "\f")
            out = "\x1b[H\x1b[2J";
        else
            append_cp437_as_utf8(out, text);
        for (char c : out) port_put_char(static_cast<uint8_t>(c));
        return;
    }
    for (char c : text) port_put_char(static_cast<uint8_t>(c));
}

// The one read of a caller's key: a CP437 byte, or -1 when a UTF-8 caller's bytes made none yet.
int read_caller_byte() {
    const uint8_t b = port_get_char();
    if (terminal.charset != Charset::utf8) return b;
    return key_decoder.feed(b);
}

// Waits until the receive ring holds a key, the carrier drops or the time-out passes, asleep
// in the kernel between events: the interrupt side wakes it for each byte and each modem-line
// change, so an idle caller costs nothing. A lost carrier ends the door here. Returns true when
// the wait timed out.
bool wait_for_remote_key() {
    const double start = door_clock::now_s();
    const double limit = input_wait_limit_s();
    bool timed_out = false;
    while (port_rx_empty() && port_carrier()) {
        const double left = limit - (door_clock::now_s() - start);
        if (left < 0) {
            timed_out = true;
            break;
        }
        // A little past the limit, so that the wake-up finds it passed.
        port_wait_input(left + 0.001);
    }
    if (!port_carrier()) lost_line();
    return timed_out;
}

// A key, or -1 after the time-out. Bytes that make no key (the rest of a character the code
// page lacks) are read past within the same wait.
int wait_and_read_key() {
    for (;;) {
        if (wait_for_remote_key()) return -1;
        const int key = read_caller_byte();
        if (key >= 0) return key;
    }
}

}  // namespace

void set_caller_terminal(const CallerTerminal& t) {
    terminal = t;
}

const CallerTerminal& caller_terminal() {
    return terminal;
}

double input_wait_limit_s() {
    const double left = seconds_left();
    return left < INPUT_TIMEOUT_SECONDS ? left : INPUT_TIMEOUT_SECONDS;
}

bool caller_time_used_up() {
    return !remote() ? false : time_used_up();
}

void set_lost_line_handler(LostLineHandler handler) {
    lost_line_handler = handler;
}

namespace {
void (*send_hook)(const std::string&) = nullptr;
}  // namespace

void set_send_hook(void (*hook)(const std::string& text)) {
    send_hook = hook;
}

void send_text(const std::string& text) {
    if (send_hook != nullptr) send_hook(text);
    // A lone form feed clears the caller's screen; the local screen is cleared by "cls".
    if (text != "\f") console::write(text);
    if (remote()) send_bytes_to_caller(text);
}

void send_line(const std::string& text) {
    send_text(text);
    console::newline();
    if (remote()) send_bytes_to_caller("\r\n");
}

void send_ansi(const std::string& text) {
    if (terminal.ansi) send_text(text);
}

void clear_screen() {
    console::clear();
    if (remote()) send_text("\f");
}

char get_key() {
    if (!remote()) {
        int key = console::read_key();
        // The end of the keyboard input can bring no more keys: leave as a time-out would.
        return key < 0 ? 'Q' : static_cast<char>(key);
    }
    drop_unless_dropped_for_prompt();
    // A caller whose time is used up leaves every menu as after a time-out.
    if (caller_time_used_up()) return 'Q';
    const int key = wait_and_read_key();
    if (key < 0) {
        // The log says when the time ran out rather than idled.
        if (!caller_time_used_up())
            event_log::write("idle time-out: no key for " +
                             std::to_string(static_cast<int>(INPUT_TIMEOUT_SECONDS)) +
                             " seconds at a prompt, taken as Q");
        return 'Q';
    }
    return static_cast<char>(key);
}

void wait_any_key() {
    if (!remote()) {
        console::read_key();
        return;
    }
    drop_unless_dropped_for_prompt();
    if (caller_time_used_up()) return;
    (void)wait_and_read_key();  // any key, or none after the time-out, ends the pause
}

void drop_typed_ahead() {
    if (!remote()) return;
    flush_rx();
    dropped_before_prompt = true;
}

int check_abort_key() {
    if (!remote()) {
        if (!console::key_waiting()) return 0;
        console::read_key();
        return 1;
    }
    if (!port_carrier()) lost_line();
    if (port_rx_empty()) return 0;
    flush_rx();
    return 1;
}

const char* date_text() {
    static char buffer[12];
    std::tm t = door_clock::local_time(door_clock::wall_now());
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                  (t.tm_year + 1900) % 100);
    return buffer;
}

std::string pad_text(const std::string& text, std::size_t width) {
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

void send_title_box(const std::vector<BoxLine>& lines) {
    send_ansi(ansi::WHITE);
    send_line(box::TOP_LEFT + std::string(box::TITLE_WIDTH, box::HORIZONTAL) + box::TOP_RIGHT);
    for (const BoxLine& line : lines) {
        send_ansi(ansi::WHITE);
        send_text(std::string(1, box::VERTICAL));
        send_ansi(line.colour);
        send_text(pad_text(line.text, box::TITLE_WIDTH));
        send_ansi(ansi::WHITE);
        send_line(std::string(1, box::VERTICAL));
    }
    send_line(box::BOTTOM_LEFT + std::string(box::TITLE_WIDTH, box::HORIZONTAL) +
              box::BOTTOM_RIGHT);
}

void send_title_box(const std::string& title) {
    send_title_box(std::vector<BoxLine>{{title, ansi::BLUE}});
}

void send_item_box(const std::vector<MenuItem>& items) {
    send_ansi(ansi::WHITE);
    send_line(box::TOP_LEFT + std::string(3, box::HORIZONTAL) + box::TOP_RIGHT);
    for (const MenuItem& item : items) {
        send_ansi(ansi::WHITE);
        send_text(std::string(1, box::VERTICAL));
        send_ansi(ansi::BLUE);
        send_text(item.key_label);
        send_ansi(ansi::WHITE);
        send_text(std::string(1, box::VERTICAL));
        send_ansi(ansi::CYAN);
        send_line(item.text);
    }
    send_ansi(ansi::WHITE);
    send_line(box::BOTTOM_LEFT + std::string(3, box::HORIZONTAL) + box::BOTTOM_RIGHT);
}

void send_status_box(const std::vector<StatusRow>& rows) {
    const std::string frame(box::LABEL_WIDTH + 1, box::HORIZONTAL);
    send_ansi(ansi::WHITE);
    send_line(box::TOP_LEFT + frame + box::TOP_RIGHT + " ");
    for (const StatusRow& row : rows) {
        send_ansi(ansi::WHITE);
        send_text(std::string(1, box::VERTICAL) + " ");
        send_ansi(ansi::BLUE);
        send_text(pad_text(row.label, box::LABEL_WIDTH));
        send_ansi(ansi::WHITE);
        send_text(std::string(1, box::VERTICAL) + " ");
        send_ansi(ansi::CYAN);
        send_line(pad_text(row.value, box::VALUE_WIDTH));
    }
    send_ansi(ansi::WHITE);
    send_line(box::BOTTOM_LEFT + frame + box::BOTTOM_RIGHT + " ");
}

void send_prompt(const std::string& text) {
    // The caller hears of his time running out where he will look next: at a prompt.
    if (remote()) {
        const std::string warning = take_time_warning();
        if (!warning.empty()) {
            send_ansi(ansi::YELLOW);
            send_line(warning);
        }
    }
    drop_typed_ahead();
    send_ansi(ansi::MAGENTA);
    send_text(text);
    send_ansi(ansi::WHITE);
}

void echo_key(char key) {
    send_line(std::string(1, key));
}

void send_error(const std::string& text) {
    send_ansi(ansi::RED);
    send_line(text);
}

void send_pause_text(const std::string& text) {
    drop_typed_ahead();
    send_ansi(ansi::WHITE);
    send_ansi(ansi::BG_BLUE);
    send_text(text);
    send_ansi(ansi::RESET);
}
