// SPDX-License-Identifier: Apache-2.0
// The body rules of the host-text conversion: the scalar reference, one byte at a time, and
// the vector converter the packet build uses, which must give the same bytes for every input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qwk_text {

inline constexpr unsigned char CODE_DROP = 0x01;
inline constexpr unsigned char CODE_CENTRE = 0x02;
inline constexpr unsigned char CODE_COLOUR = 0x03;  // followed by one colour byte
inline constexpr std::size_t CENTRE_WIDTH = 80;

// What convert_body gives when the body does not fit the room it was given.
inline constexpr std::size_t BODY_TOO_LONG = static_cast<std::size_t>(-1);

// The body of `text` from `body_at` on, appended to `out` byte by byte: CR LF becomes the line
// end, 0x01 is dropped, 0x03 is dropped with the byte after it, a line after 0x02 is centred in
// 80 columns, and a CR written last becomes a blank. The reference the fast converter must match.
void convert_body_scalar(std::string_view text, std::size_t body_at, std::string& out);

// The same rules, the runs between the bytes that need one found and copied by vector steps.
// Writes at most `room` bytes into `to` (bytes past the result may be overwritten up to
// `room`); returns the length, or BODY_TOO_LONG when centred lines need more than `room`.
std::size_t convert_body(std::string_view text, std::size_t body_at, char* to, std::size_t room);

// Room that always holds the converted body of `body_length` bytes: a centring code alone can
// give 40 blanks and a line end.
inline std::size_t body_room_bound(std::size_t body_length) {
    return body_length * (CENTRE_WIDTH / 2 + 1) + 64;
}

}  // namespace qwk_text
