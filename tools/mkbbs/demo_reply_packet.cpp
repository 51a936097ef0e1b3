// SPDX-License-Identifier: Apache-2.0
// The large reply packet: the reply builder's 1,000 replies in a stored (uncompressed) zip.
#include "tools/mkbbs/demo_reply_packet.h"

#include <array>
#include <cstdint>
#include <string>

#include "host/le_bytes.h"
#include "platform/dos_fs.h"
#include "tools/mkbbs/demo_reply.h"

namespace {

uint32_t crc32(const std::string& data) {
    static const std::array<uint32_t, 256> TABLE = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : data) c = TABLE[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put16(std::string& out, uint16_t v) {
    uint8_t b[2];
    le::put16(b, 0, v);
    out.append(reinterpret_cast<const char*>(b), 2);
}

void put32(std::string& out, uint32_t v) {
    uint8_t b[4];
    le::put32(b, 0, v);
    out.append(reinterpret_cast<const char*>(b), 4);
}

// A zip archive of one stored member, dated 15 January 2024 12:00 so that the packet never
// depends on the machine.
std::string stored_zip(const std::string& name, const std::string& data) {
    constexpr uint16_t VERSION = 20, DOS_TIME = 12 << 11,
                       DOS_DATE = ((2024 - 1980) << 9) | (1 << 5) | 15;
    const uint32_t crc = crc32(data);
    const auto size = static_cast<uint32_t>(data.size());
    const auto name_len = static_cast<uint16_t>(name.size());
    std::string zip;
    put32(zip, 0x04034b50);  // local file header
    for (uint16_t v : {VERSION, uint16_t{0}, uint16_t{0}, DOS_TIME, DOS_DATE}) put16(zip, v);
    put32(zip, crc);
    put32(zip, size);
    put32(zip, size);
    put16(zip, name_len);
    put16(zip, 0);
    zip += name;
    zip += data;

    const auto directory_at = static_cast<uint32_t>(zip.size());
    put32(zip, 0x02014b50);  // central directory entry
    for (uint16_t v : {VERSION, VERSION, uint16_t{0}, uint16_t{0}, DOS_TIME, DOS_DATE})
        put16(zip, v);
    put32(zip, crc);
    put32(zip, size);
    put32(zip, size);
    for (uint16_t v : {name_len, uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{0}}) put16(zip, v);
    put32(zip, 0);  // external attributes
    put32(zip, 0);  // the local header's offset
    zip += name;
    const auto directory_size = static_cast<uint32_t>(zip.size()) - directory_at;

    put32(zip, 0x06054b50);  // end of central directory
    for (uint16_t v : {uint16_t{0}, uint16_t{0}, uint16_t{1}, uint16_t{1}}) put16(zip, v);
    put32(zip, directory_size);
    put32(zip, directory_at);
    put16(zip, 0);
    return zip;
}

}  // namespace

int write_demo_reply_packet(const std::string& root, const DemoOptions& options) {
    const std::string msg =
        reply_messages("MY_GREAT", large_reply(1000, DEMO_POSTABLE_SUBS, options.seed));
    const std::string zip = stored_zip("MY_GREAT.MSG", msg);
    dos::File f;
    if (!f.open(root + "TEMP\\MY_GREAT.REP", dos::OpenMode::create)) return -1;
    return f.write(zip.data(), zip.size()) == static_cast<long>(zip.size()) ? 0 : -1;
}
