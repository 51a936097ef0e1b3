// SPDX-License-Identifier: Apache-2.0
// The caller's character set: CP437 screens as UTF-8, typed UTF-8 back to CP437, and the
// terminal's cursor reports that tell a UTF-8 terminal apart.
#include "core/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8_of(std::string_view cp437) {
    std::string out;
    append_cp437_as_utf8(out, cp437);
    return out;
}

TEST(Charset, ScreensBecomeUtf8) {
    static const struct {
        const char* cp437;
        const char* utf8;
    } CASES[] = {
        {"\xDA\xC4\xBF", "┌─┐"},
        {"\xB3(1)\xB3", "│(1)│"},
        {"\xC0\xC4\xD9", "└─┘"},
        {"\x1b[35mMenu>\r\n\f", "\x1b[35mMenu>\r\n\f"},  // ASCII, line ends, ANSI pass
        {"\x80\x81\x82", "Çüé"},
        {"\x9E\xA9\xE0\xE1\xEC", "₧⌐αß∞"},
        {"\xB0\xDB\xFE\xFF", "░█■\u00A0"},
    };
    for (const auto& c : CASES) EXPECT_EQ(utf8_of(c.cp437), c.utf8) << c.utf8;
}

// Every byte of the upper half comes back from its UTF-8 form: the two directions agree.
TEST(Charset, EveryHighByteRoundTrips) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string utf8 = utf8_of(std::string(1, static_cast<char>(b)));
        Utf8KeyDecoder d;
        int got = Utf8KeyDecoder::NONE;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            got = d.feed(static_cast<uint8_t>(utf8[i]));
            if (i + 1 < utf8.size()) {
                EXPECT_EQ(got, Utf8KeyDecoder::NONE) << b;
            }
        }
        EXPECT_EQ(got, b);
        EXPECT_FALSE(d.pending());
    }
}

// Typed bytes in, the keys that come out.
TEST(Charset, TypedUtf8Table) {
    static const struct {
        const char* typed;
        std::vector<int> keys;
    } CASES[] = {
        {"1q\r", {'1', 'q', '\r'}},
        {"é", {0x82}},
        {"Ñ│", {0xA5, 0xB3}},
        {"€", {}},      // no such character in the code page: dropped
        {"😀x", {'x'}},  // four bytes, dropped whole
        {"\xC3"
         "A",
         {'A'}},  // a sequence cut short: the ASCII key still counts
        {"\xA9"
         "5",
         {'5'}},               // a stray continuation byte
        {"\xC1\x81", {}},      // overlong 'A'
        {"\xE0\x81\x81", {}},  // overlong
        {"\xED\xA0\x80", {}},  // a surrogate
        {"\xFF"
         "a",
         {'a'}},  // no lead byte at all
    };
    for (const auto& c : CASES) {
        Utf8KeyDecoder d;
        std::vector<int> keys;
        for (const char* p = c.typed; *p != '\0'; ++p) {
            const int k = d.feed(static_cast<uint8_t>(*p));
            if (k != Utf8KeyDecoder::NONE) keys.push_back(k);
        }
        EXPECT_EQ(keys, c.keys) << c.typed;
    }
}

TEST(Charset, NamesFromTheSettings) {
    EXPECT_EQ(charset_from_text("UTF8"), Charset::utf8);
    EXPECT_EQ(charset_from_text("utf-8"), Charset::utf8);
    EXPECT_EQ(charset_from_text("Auto"), Charset::automatic);
    EXPECT_EQ(charset_from_text("cp437"), Charset::cp437);
    EXPECT_EQ(charset_from_text(""), Charset::cp437);
    EXPECT_EQ(charset_from_text("latin1"), Charset::cp437);
}

TEST(Charset, CursorReports) {
    std::size_t end = 0;
    EXPECT_EQ(cursor_report_column("\x1b[12;1R", 0, end), 1);
    EXPECT_EQ(end, 7u);
    // Keys typed before the answer and a broken report ahead of it are stepped over.
    const std::string noisy = "ab\x1b[5;\x1b[24;3Rxy";
    EXPECT_EQ(cursor_report_column(noisy, 0, end), 3);
    EXPECT_EQ(noisy.substr(end), "xy");
    EXPECT_EQ(cursor_report_column("\x1b[24;3", 0, end), -1);  // not complete yet
    EXPECT_EQ(cursor_report_column("\x1b[A", 0, end), -1);

    EXPECT_TRUE(columns_say_utf8(1, 2));
    EXPECT_FALSE(columns_say_utf8(1, 3));  // two columns for two bytes: not UTF-8
    EXPECT_FALSE(columns_say_utf8(-1, -1));
    EXPECT_FALSE(columns_say_utf8(1, -1));
}

}  // namespace
