// Console I/O: the local screen always, the caller's line in remote mode; key waits with the
// inactivity time-out and the lost-carrier exit; the shared screen conventions.
#include "core/console_io.h"

#include <cstdio>
#include <cstdlib>

#include "core/door_state.h"
#include "core/serial_port.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_log.h"

namespace {

bool remote() {
    return door.local_mode == 0;
}

LostLineHandler lost_line_handler = nullptr;

[[noreturn]] void lost_line(const std::string& back_path) {
    if (lost_line_handler != nullptr) lost_line_handler(back_path);
    // No session to end (the handler returned or none was installed): nothing can go on here.
    console::restore();
    std::exit(0);
}

// Set once typed-ahead keys were dropped before a prompt went out; the key wait that follows
// must not drop again, or a quick answer to that prompt would be lost.
bool dropped_before_prompt = false;

// Keys typed while the door was busy are not answers: dropped here unless the prompt's own
// drop already took them.
void drop_unless_dropped_for_prompt() {
    if (!dropped_before_prompt) port_flush_rx();
    dropped_before_prompt = false;
}

void send_bytes_to_caller(const std::string& text) {
    for (char c : text) port_put_char(static_cast<uint8_t>(c));
}

// Waits until the receive ring holds a key, the carrier drops or the time-out passes, asleep
// in the kernel between events: the interrupt side wakes it for each byte and each modem-line
// change, so an idle caller costs nothing. A lost carrier ends the door here. Returns true when
// the wait timed out.
bool wait_for_remote_key(const std::string& back_path) {
    const double start = door_clock::now_s();
    bool timed_out = false;
    while (port_rx_empty() && port_carrier()) {
        const double left = INPUT_TIMEOUT_SECONDS - (door_clock::now_s() - start);
        if (left < 0) {
            timed_out = true;
            break;
        }
        // A little past the limit, so that the wake-up finds it passed.
        port_wait_input(left + 0.001);
    }
    if (!port_carrier()) lost_line(back_path);
    return timed_out;
}

}  // namespace

void set_lost_line_handler(LostLineHandler handler) {
    lost_line_handler = handler;
}

void send_text(int flag, const std::string& text) {
    // A lone form feed clears the caller's screen; the local screen is cleared by "cls".
    if (text != "\f") console::write(text);
    if (remote()) send_bytes_to_caller(text);
    if (flag != 0) {
        console::newline();
        if (remote()) send_bytes_to_caller("\r\n");
    }
}

void send_ansi(const std::string& text) {
    if (door.ansi > 0) send_text(0, text);
}

void clear_screen() {
    console::clear();
    if (remote()) send_text(0, "\f");
}

char get_key(const std::string& back_path) {
    if (!remote()) {
        int key = console::read_key();
        // The end of the keyboard input can bring no more keys: leave as a time-out would.
        return key < 0 ? 'Q' : static_cast<char>(key);
    }
    drop_unless_dropped_for_prompt();
    if (wait_for_remote_key(back_path)) {
        event_log::write("idle time-out: no key for " +
                         std::to_string(static_cast<int>(INPUT_TIMEOUT_SECONDS)) +
                         " seconds at a prompt, taken as Q");
        return 'Q';
    }
    return static_cast<char>(port_get_char());
}

void wait_any_key(const std::string& back_path) {
    if (!remote()) {
        console::read_key();
        return;
    }
    drop_unless_dropped_for_prompt();
    if (!wait_for_remote_key(back_path)) port_get_char();
}

void drop_typed_ahead() {
    if (!remote()) return;
    port_flush_rx();
    dropped_before_prompt = true;
}

int check_abort_key(const std::string& back_path) {
    if (!remote()) {
        if (!console::key_waiting()) return 0;
        console::read_key();
        return 1;
    }
    if (!port_carrier()) lost_line(back_path);
    if (port_rx_empty()) return 0;
    port_flush_rx();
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
    send_text(1, box::TOP_LEFT + std::string(box::TITLE_WIDTH, box::HORIZONTAL) + box::TOP_RIGHT);
    for (const BoxLine& line : lines) {
        send_ansi(ansi::WHITE);
        send_text(0, std::string(1, box::VERTICAL));
        send_ansi(line.colour);
        send_text(0, pad_text(line.text, box::TITLE_WIDTH));
        send_ansi(ansi::WHITE);
        send_text(1, std::string(1, box::VERTICAL));
    }
    send_text(
        1, box::BOTTOM_LEFT + std::string(box::TITLE_WIDTH, box::HORIZONTAL) + box::BOTTOM_RIGHT);
}

void send_title_box(const std::string& title) {
    send_title_box(std::vector<BoxLine>{{title, ansi::BLUE}});
}

void send_item_box(const std::vector<MenuItem>& items) {
    send_ansi(ansi::WHITE);
    send_text(1, box::TOP_LEFT + std::string(3, box::HORIZONTAL) + box::TOP_RIGHT);
    for (const MenuItem& item : items) {
        send_ansi(ansi::WHITE);
        send_text(0, std::string(1, box::VERTICAL));
        send_ansi(ansi::BLUE);
        send_text(0, item.key_label);
        send_ansi(ansi::WHITE);
        send_text(0, std::string(1, box::VERTICAL));
        send_ansi(ansi::CYAN);
        send_text(1, item.text);
    }
    send_ansi(ansi::WHITE);
    send_text(1, box::BOTTOM_LEFT + std::string(3, box::HORIZONTAL) + box::BOTTOM_RIGHT);
}

void send_status_box(const std::vector<StatusRow>& rows) {
    const std::string frame(box::LABEL_WIDTH + 1, box::HORIZONTAL);
    send_ansi(ansi::WHITE);
    send_text(1, box::TOP_LEFT + frame + box::TOP_RIGHT + " ");
    for (const StatusRow& row : rows) {
        send_ansi(ansi::WHITE);
        send_text(0, std::string(1, box::VERTICAL) + " ");
        send_ansi(ansi::BLUE);
        send_text(0, pad_text(row.label, box::LABEL_WIDTH));
        send_ansi(ansi::WHITE);
        send_text(0, std::string(1, box::VERTICAL) + " ");
        send_ansi(ansi::CYAN);
        send_text(1, pad_text(row.value, box::VALUE_WIDTH));
    }
    send_ansi(ansi::WHITE);
    send_text(1, box::BOTTOM_LEFT + frame + box::BOTTOM_RIGHT + " ");
}

void send_prompt(const std::string& text) {
    drop_typed_ahead();
    send_ansi(ansi::MAGENTA);
    send_text(0, text);
    send_ansi(ansi::WHITE);
}

void echo_key(char key) {
    send_text(1, std::string(1, key));
}

void send_error(const std::string& text) {
    send_ansi(ansi::RED);
    send_text(1, text);
}

void send_pause_text(const std::string& text) {
    drop_typed_ahead();
    send_ansi(ansi::WHITE);
    send_ansi(ansi::BG_BLUE);
    send_text(0, text);
    send_ansi(ansi::RESET);
}
