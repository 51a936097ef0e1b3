// SPDX-License-Identifier: Apache-2.0
// Fuzzes the conversion of a host message text into a QWK record body and the header-field
// cleaning: any bytes, a body of exactly the record's text blocks, and the vector body
// converter byte for byte the same as the scalar reference, with room to spare and without,
// and the date line's shortcut the same as the general rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/qwk_message.h"
#include "download/qwk_text.h"
#include "fuzz/fuzz_bbs.h"

namespace {

// The vector converter from `body_at` against the reference, given `room` bytes.
void compare_bodies(std::string_view text, std::size_t body_at, const std::string& expected,
                    std::size_t room) {
    std::string got(room, '\0');
    const std::size_t length = qwk_text::convert_body(text, body_at, got.data(), room);
    if (length == qwk_text::BODY_TOO_LONG) {
        if (expected.size() <= room)
            fuzz::fail("the vector converter wanted more room than the body needs");
        return;
    }
    if (length != expected.size() || got.compare(0, length, expected) != 0)
        fuzz::fail("the vector converter differs from the scalar reference");
}

// The date line's shortcut against the general rules, on the host's layout with some of its
// bytes replaced by the input's: the bytes with the top bit set replace the template's.
void compare_dates(const uint8_t* data, std::size_t size) {
    std::string line = "Sat Dec 19 15:04:33 1998";
    for (std::size_t i = 0; i < line.size() && i < size; ++i)
        if (data[i] & 0x80) line[i] = static_cast<char>(data[i] & 0x7F);
    char date[8], time[5], want_date[8], want_time[5];
    if (!usual_date_fields(line, date, time)) return;
    std::string padded = line;
    padded.resize(80, ' ');
    date_fields(padded, line.size(), want_date, want_time);
    if (std::string_view(date, 8) != std::string_view(want_date, 8) ||
        std::string_view(time, 5) != std::string_view(want_time, 5))
        fuzz::fail("the date line's shortcut differs from the general rules");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    QwkHeader header;
    std::string body;
    const int stored_blocks = record_block_count(size);
    const int blocks = convert_text(text, stored_blocks, header, body);
    if (blocks < stored_blocks) fuzz::fail("convert_text shrank the record");
    if (body.size() != static_cast<std::size_t>(blocks - 1) * qwk::BLOCK_SIZE)
        fuzz::fail("the body does not fill the record's text blocks exactly");
    if (clean_field(text, 25).size() != 25) fuzz::fail("clean_field is not the field's width");

    // The body rules hold from any starting point; the first byte picks one, so that runs
    // start at every alignment.
    const std::size_t body_at = size == 0 ? 0 : data[0] % (size + 1);
    std::string expected;
    qwk_text::convert_body_scalar(text, body_at, expected);
    compare_bodies(text, body_at, expected, qwk_text::body_room_bound(size - body_at));
    compare_bodies(text, body_at, expected, expected.size());
    compare_bodies(text, body_at, expected, size - body_at);
    if (!expected.empty()) compare_bodies(text, body_at, expected, expected.size() - 1);
    compare_dates(data, size);
    return 0;
}
