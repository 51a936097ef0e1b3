// SPDX-License-Identifier: Apache-2.0
// The caller's character set: the door's screens are code page 437; a caller on a UTF-8 terminal
// gets them translated on the way out, and his typed characters decoded on the way in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class Charset { cp437, utf8, automatic };

// "cp437", "utf8" (or "utf-8") or "auto" in any case; anything else is cp437.
Charset charset_from_text(std::string_view text);
const char* charset_name(Charset c);

// CP437 bytes as UTF-8: every byte 0x80-0xFF becomes its character's UTF-8 form; the lower half
// (ASCII, line ends, ANSI sequences) passes unchanged.
void append_cp437_as_utf8(std::string& out, std::string_view cp437);
// The CP437 byte of a Unicode character of the code page's upper half; -1 for any other.
int unicode_to_cp437_high(char32_t c);

// Typed UTF-8 to CP437, one byte at a time. ASCII passes; a whole sequence for a character the
// code page has becomes its byte; others, and malformed sequences, are dropped.
class Utf8KeyDecoder {
  public:
    static constexpr int NONE = -1;  // nothing complete yet, or the character was dropped
    // The CP437 byte completed by `b`, or NONE.
    int feed(uint8_t b);
    // Inside a sequence: more bytes are due before a key is complete.
    bool pending() const { return need_ > 0; }
    void reset() { need_ = 0; }

  private:
    int need_ = 0;
    char32_t code_ = 0;
    char32_t min_ = 0;  // the least code point the sequence's length may carry (no overlongs)
};

// The column reports of the auto-detection probe: the terminal's answers to ESC[6n, one after
// CR and one after a character that UTF-8 sends as two bytes. A UTF-8 terminal moves one column.
bool columns_say_utf8(int column_after_cr, int column_after_char);
// The column of the first complete cursor-position report (ESC [ row ; col R) in `bytes` from
// `from`, or -1; `end` is set past it.
int cursor_report_column(std::string_view bytes, std::size_t from, std::size_t& end);
