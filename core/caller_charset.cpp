// SPDX-License-Identifier: Apache-2.0
// The caller's character set: the sysop's choice, or what the caller's terminal shows it is.
#include "core/caller_charset.h"

#include <cstdlib>

#include "core/console_io.h"
#include "core/door_state.h"
#include "core/serial_port.h"
#include "platform/clock.h"
#include "platform/event_log.h"

namespace {

// Straight to the line: the probe's bytes must reach the terminal untranslated.
void send_raw(const std::string& bytes) {
    for (char c : bytes) port_put_char(static_cast<uint8_t>(c));
}

// The column of the terminal's next cursor report, or -1 when none came before `until_s`.
int read_report_column(double until_s) {
    std::string got;
    while (port_carrier()) {
        while (!port_rx_empty()) got += static_cast<char>(port_get_char());
        std::size_t end = 0;
        const int column = cursor_report_column(got, 0, end);
        if (column >= 0) return column;
        const double left = until_s - door_clock::now_s();
        if (left <= 0) break;
        port_wait_input(left + 0.001);
    }
    return -1;
}

}  // namespace

Charset chosen_charset(const std::string& configured) {
    const char* env = std::getenv("CORVIDEX_CHARSET");
    return charset_from_text(env != nullptr && *env != '\0' ? env : configured);
}

Charset probe_terminal_charset(double wait_s) {
    const double until = door_clock::now_s() + wait_s;
    int after_cr = -1, after_char = -1;
    // Line start, a report, U+00E9 as UTF-8 (one column on a UTF-8 terminal, two elsewhere),
    // another report; then the line is blanked again for the screens that follow.
    send_raw("\r\x1b[6n");
    after_cr = read_report_column(until);
    if (after_cr > 0) {
        send_raw("\xC3\xA9\x1b[6n");
        after_char = read_report_column(until);
    }
    send_raw("\r   \r");
    // Whatever else the terminal said is no key of the caller's.
    port_flush_rx();
    return columns_say_utf8(after_cr, after_char) ? Charset::utf8 : Charset::cp437;
}

void settle_caller_charset(const DoorState& s, const std::string& configured) {
    CallerTerminal terminal = caller_terminal();
    terminal.charset = Charset::cp437;
    if (!s.local_mode) {
        const Charset choice = chosen_charset(configured);
        terminal.charset =
            choice == Charset::automatic ? probe_terminal_charset(CHARSET_PROBE_WAIT_S) : choice;
        if (choice != Charset::cp437)
            event_log::write(std::string("caller's character set: ") +
                             charset_name(terminal.charset) +
                             (choice == Charset::automatic ? " (detected)" : ""));
    }
    set_caller_terminal(terminal);
}
