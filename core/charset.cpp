// SPDX-License-Identifier: Apache-2.0
// Code page 437 and UTF-8 on the caller's line.
#include "core/charset.h"

#include <cctype>

#include "platform/cp437.h"

Charset charset_from_text(std::string_view text) {
    std::string word;
    for (char c : text) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "utf8" || word == "utf-8") return Charset::utf8;
    if (word == "auto") return Charset::automatic;
    return Charset::cp437;
}

const char* charset_name(Charset c) {
    switch (c) {
        case Charset::utf8:
            return "utf8";
        case Charset::automatic:
            return "auto";
        case Charset::cp437:
            break;
    }
    return "cp437";
}

void append_cp437_as_utf8(std::string& out, std::string_view cp437) {
    for (char ch : cp437) {
        const auto b = static_cast<uint8_t>(ch);
        if (b < 0x80) {
            out += ch;
            continue;
        }
        // Every character of the upper half lies below U+10000: two or three bytes.
        const char32_t u = CP437_HIGH[b - 0x80];
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

int unicode_to_cp437_high(char32_t c) {
    if (c < 0x80) return -1;
    for (int i = 0; i < 128; ++i)
        if (CP437_HIGH[i] == c) return 0x80 + i;
    return -1;
}

int Utf8KeyDecoder::feed(uint8_t b) {
    if (need_ > 0) {
        if ((b & 0xC0) == 0x80) {
            code_ = (code_ << 6) | (b & 0x3Fu);
            if (--need_ > 0) return NONE;
            if (code_ < min_ || (code_ >= 0xD800 && code_ <= 0xDFFF)) return NONE;
            return unicode_to_cp437_high(code_);
        }
        // A sequence cut short: dropped, and this byte starts afresh.
        need_ = 0;
    }
    if (b < 0x80) return b;
    if ((b & 0xE0) == 0xC0) {
        need_ = 1;
        code_ = b & 0x1Fu;
        min_ = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        need_ = 2;
        code_ = b & 0x0Fu;
        min_ = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        need_ = 3;
        code_ = b & 0x07u;
        min_ = 0x10000;
    }
    // A stray continuation byte or an impossible lead byte is dropped.
    return NONE;
}

bool columns_say_utf8(int column_after_cr, int column_after_char) {
    return column_after_cr > 0 && column_after_char == column_after_cr + 1;
}

int cursor_report_column(std::string_view bytes, std::size_t from, std::size_t& end) {
    for (std::size_t at = bytes.find("\x1b[", from); at != std::string_view::npos;
         at = bytes.find("\x1b[", at + 1)) {
        std::size_t i = at + 2;
        int row = 0, col = 0;
        bool row_digits = false, col_digits = false;
        while (i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])) &&
               row < 10000) {
            row = row * 10 + (bytes[i++] - '0');
            row_digits = true;
        }
        if (!row_digits || i >= bytes.size() || bytes[i] != ';') continue;
        ++i;
        while (i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])) &&
               col < 10000) {
            col = col * 10 + (bytes[i++] - '0');
            col_digits = true;
        }
        if (!col_digits || i >= bytes.size() || bytes[i] != 'R') continue;
        end = i + 1;
        return col;
    }
    return -1;
}
