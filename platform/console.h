// SPDX-License-Identifier: Apache-2.0
// The local screen and keyboard. The door writes code page 437 bytes and ANSI sequences; the
// screen shows CP437 as UTF-8 when the locale is UTF-8. The keyboard is stdin in raw mode
// without echo (when it is a terminal), restored on every exit path, signals included.
//
// Output is buffered: write() only collects bytes. They reach the screen when the buffer fills,
// before every key wait (key_waiting, read_key, read_line), whenever the door clock is read or a
// pause begins (every time-out loop and pause of the door does one), before a child program
// starts, at restore() and at exit; flush() forces it anywhere else.
//
// Raw mode keeps output processing and the signal keys: Ctrl-C still ends the door, and the
// handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT put the terminal back before the default
// action (they are installed only where no other handler was set). Enter reads as CR (13).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

// Chooses the screen (CORVIDEX_CONSOLE: a device path or "none"; otherwise stdout, or the
// controlling terminal when `stdout_is_line` says stdout carries the caller's line) and sets up
// the keyboard. Safe to call more than once. With `stdout_is_line` the keyboard is not read at
// all (key_waiting false, read_key -1), and a controlling terminal that is the line itself is
// no screen. Without init, the first use of the console does init(false).
void init(bool stdout_is_line = false);
void restore();  // flushes and puts the terminal back as found

void write(std::string_view cp437);  // no interpretation of the bytes besides CP437 -> UTF-8
void newline();
void clear();  // "cls": ESC[2J ESC[H
void flush();

bool key_waiting();
int read_key();  // blocks; the byte, or -1 at the end of input
// A whole line without its line end (start-up prompts): the terminal's cooked mode edits and
// echoes it; from a pipe the line is echoed to the screen. At the end of input, what there was.
// Only the first LINE_MAX_BYTES bytes are kept; the rest of the line is read and dropped, so an
// endless line cannot grow the door's memory.
inline constexpr std::size_t LINE_MAX_BYTES = 80;
std::string read_line();

// Around a child program that shares the terminal (process::run calls these): flushes the
// screen and gives the terminal back in its own mode, then takes raw mode again.
void suspend();
void resume();

// Test seams: direct the screen and the keyboard to other descriptors (pipes). They stay in
// force over later init() calls.
void set_output_fd(int fd);
void set_input_fd(int fd);

}  // namespace console
