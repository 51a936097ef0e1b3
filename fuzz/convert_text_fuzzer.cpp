// Fuzzes the conversion of a host message text into a QWK record body and the header-field
// cleaning: any bytes, a body of exactly the record's text blocks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/qwk_message.h"
#include "fuzz/fuzz_bbs.h"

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
    return 0;
}
