// SPDX-License-Identifier: Apache-2.0
// Small text helpers shared by every layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The text in upper case, byte by byte (the C locale's rule: ASCII letters only).
std::string upper(std::string_view s);

// The decimal digits at the start of `s`: how many there are and their value. Once the value
// passes `limit` it is no longer accumulated (so no run of digits overflows) and `over` is set;
// the digits are still counted. `limit` stays below UINT64_MAX / 10.
struct LeadingDigits {
    std::size_t count = 0;
    uint64_t value = 0;
    bool over = false;
};
LeadingDigits leading_digits(std::string_view s, uint64_t limit);
// The value of the same digits modulo 65536, as a 16-bit register keeps a number too large
// for it.
uint16_t leading_digits_u16(std::string_view s);
