// SPDX-License-Identifier: Apache-2.0
// Byte order of the record accessors, checked byte by byte.
#include "host/le_bytes.h"

#include <gtest/gtest.h>

TEST(LeBytes, EncodingOutput) {
    uint8_t b[8] = {};
    le::put16(b, 0, 0x1234);
    le::put32(b, 2, 0xA1B2C3D4u);
    const uint8_t want[8] = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], want[i]) << i;
    EXPECT_EQ(le::get16(b, 0), 0x1234);
    EXPECT_EQ(le::get32(b, 2), 0xA1B2C3D4u);
}

TEST(LeBytes, TextFieldKeepsPaddingAfterTerminator) {
    uint8_t b[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    le::put_text(b, 0, 6, "ab");
    EXPECT_EQ(le::get_text(b, 0, 6), "ab");
    EXPECT_EQ(b[3], 'x');  // untouched
    le::put_text(b, 0, 4, "abcdef");
    EXPECT_EQ(le::get_text(b, 0, 4), "abc");
    uint8_t full[3] = {'a', 'b', 'c'};
    EXPECT_EQ(le::get_text(full, 0, 3), "abc");
}
