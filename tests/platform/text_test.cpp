// SPDX-License-Identifier: Apache-2.0
// The shared text helpers: the digit reader every number field of the door goes through.
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

struct DigitsCase {
    const char* text;
    uint64_t limit;
    std::size_t count;
    uint64_t value;
    bool over;
};

TEST(LeadingDigits, CountsValueAndLimit) {
    static const DigitsCase CASES[] = {
        {"", 100, 0, 0, false},
        {"KB", 100, 0, 0, false},
        {"2400 bps", 65535, 4, 2400, false},
        {"65535", 65535, 5, 65535, false},
        {"65536", 65535, 5, 65536, true},
        {"000001", 65535, 6, 1, false},
        // A run far longer than any number type stops growing but is counted to its end.
        {"99999999999999999999999999999999x", 32767, 32, 0, true},
    };
    for (const DigitsCase& c : CASES) {
        const LeadingDigits d = leading_digits(c.text, c.limit);
        EXPECT_EQ(d.count, c.count) << c.text;
        EXPECT_EQ(d.over, c.over) << c.text;
        if (!c.over) {
            EXPECT_EQ(d.value, c.value) << c.text;
        }
    }
}

TEST(LeadingDigits, SixteenBitsWrapAsARegisterDoes) {
    EXPECT_EQ(leading_digits_u16("2400"), 2400);
    EXPECT_EQ(leading_digits_u16("115200"), 115200 % 65536);
    EXPECT_EQ(leading_digits_u16("KB"), 0);
    EXPECT_EQ(leading_digits_u16("99999999999999999999"), 65535);  // 10^20 - 1 modulo 65536
}

}  // namespace
