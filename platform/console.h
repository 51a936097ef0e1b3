// The local screen and keyboard. The door writes code page 437 bytes and ANSI sequences; the
// screen shows CP437 as UTF-8 when the locale is UTF-8. The keyboard is stdin in raw mode
// without echo (when it is a terminal), restored on every exit path, signals included.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Chooses the screen (CORVIDEX_CONSOLE: a device path or "none"; otherwise stdout, or the
// controlling terminal when `stdout_is_line` says stdout carries the caller's line) and sets up
// the keyboard. Safe to call more than once.
void init(bool stdout_is_line = false);
void restore();  // puts the terminal back as found

void write(std::string_view cp437);  // no interpretation of the bytes besides CP437 -> UTF-8
void newline();
void clear();  // "cls": ESC[2J ESC[H

bool key_waiting();
int read_key();          // blocks; the byte, or -1 at the end of input
std::string read_line(); // a whole line without its line end (start-up prompts); echoes

// Test seams: direct the screen and the keyboard to other descriptors (pipes).
void set_output_fd(int fd);
void set_input_fd(int fd);

}  // namespace console
