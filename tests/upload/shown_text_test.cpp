// SPDX-License-Identifier: Apache-2.0
// Reply text as the door shows it: control bytes made dots, code-page-437 letters kept.
#include "upload/shown_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ShownText, ControlBytesBecomeDotsAndLettersStay) {
    static const struct {
        std::string in, out;
    } cases[] = {
        {"Re: Hello", "Re: Hello"},
        {"\x1b]0;title\x07", ".]0;title."},                  // window title
        {"\x1b[2J\x1bP$q m\x1b\\", ".[2J.P$q m.\\"},         // clear screen, a query
        {std::string("a\0b\r\n\t\x7f", 7), "a.b...."},       // NUL, line ends, tab, DEL
        {"\x80\x82t\xe9\xff\xb3", "\x80\x82t\xe9\xff\xb3"},  // CP437 letters and box lines
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_text(c.in), c.out) << c.in;
}

}  // namespace
