// The demo's large reply packet: the .MSG records as a QWK reader writes them, packed into a
// stored (uncompressed) zip archive so that the door's own unpacking step has a real packet.
#include "tools/mkbbs/demo_reply.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "download/qwk_layout.h"
#include "host/le_bytes.h"
#include "platform/dos_fs.h"

namespace {

// Deterministic reply text: lines of at most 70 characters, each ended by the QWK line end.
std::string reply_body(unsigned seed, std::size_t bytes) {
    static const char* const WORDS[] = {"thanks", "for", "the", "answer", "my", "modem", "still", "drops",
                                        "at", "night", "packet", "reader", "works", "fine", "now", "sysop",
                                        "please", "add", "more", "files", "to", "the", "upload", "area"};
    unsigned state = seed * 2654435761u + 7u;
    std::string out = "> quoted line of the message this answers";
    out += static_cast<char>(qwk::LINE_END);
    std::string line;
    while (out.size() + line.size() < bytes) {
        state = state * 1103515245u + 12345u;
        const char* w = WORDS[(state >> 16) % (sizeof WORDS / sizeof WORDS[0])];
        if (line.size() + std::strlen(w) + 1 > 70) {
            out += line + static_cast<char>(qwk::LINE_END);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += w;
    }
    out += line + static_cast<char>(qwk::LINE_END);
    return out;
}

void append_reply(std::string& msg, int n, int conference) {
    // Mostly letters of one to three kilobytes; every fortieth one of about 20,000 bytes.
    const std::size_t size = n % 40 == 7 ? 20000 : 600 + static_cast<std::size_t>(n % 9) * 300;
    std::string body = reply_body(static_cast<unsigned>(n + 1), size);
    body.resize((body.size() + qwk::BLOCK_SIZE - 1) / qwk::BLOCK_SIZE * qwk::BLOCK_SIZE, ' ');

    QwkHeader h;
    h.bytes[qwk::STATUS] = qwk::STATUS_PUBLIC;
    h.set_field(qwk::NUMBER, qwk::NUMBER_LEN, std::to_string(conference));
    h.set_field(qwk::DATE, qwk::DATE_LEN, "01-15-24");
    h.set_field(qwk::TIME, qwk::TIME_LEN, "12:00");
    h.set_field(qwk::TO, qwk::TO_LEN, n % 5 == 0 ? "CORA VANCE" : "ALL");
    h.set_field(qwk::FROM, qwk::FROM_LEN, "JOHN DOE");
    h.set_field(qwk::SUBJECT, qwk::SUBJECT_LEN, "Re: reply " + std::to_string(n + 1));
    h.set_field(qwk::PASSWORD, qwk::PASSWORD_LEN, "");
    h.set_field(qwk::REFERENCE, qwk::REFERENCE_LEN, "0");
    h.set_field(qwk::BLOCKS, qwk::BLOCKS_LEN, std::to_string(1 + body.size() / qwk::BLOCK_SIZE));
    h.bytes[qwk::ACTIVE] = qwk::ACTIVE_MARK;
    h.set_conference(static_cast<uint16_t>(conference));
    h.set_field(qwk::RESERVED, qwk::RESERVED_LEN, "");
    msg.append(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size());
    msg += body;
}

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

// A zip archive of one stored member, dated 15 January 2024 12:00 so the packet never depends on
// the machine.
std::string stored_zip(const std::string& name, const std::string& data) {
    constexpr uint16_t VERSION = 20, DOS_TIME = 12 << 11, DOS_DATE = ((2024 - 1980) << 9) | (1 << 5) | 15;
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
    for (uint16_t v : {VERSION, VERSION, uint16_t{0}, uint16_t{0}, DOS_TIME, DOS_DATE}) put16(zip, v);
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

std::string large_reply_messages(const DemoOptions&) {
    std::string msg = "MY_GREAT";
    msg.resize(qwk::BLOCK_SIZE, ' ');
    constexpr int REFUSING_SUBS = 3;
    constexpr int SUBS = sizeof demo::LARGE_REPLY_SUBS / sizeof demo::LARGE_REPLY_SUBS[0];
    constexpr int ACCEPTING_SUBS = SUBS - REFUSING_SUBS;
    constexpr int REFUSED = REFUSING_SUBS * demo::LARGE_REPLY_REFUSED_EACH;
    for (int n = 0; n < demo::LARGE_REPLY_COUNT; ++n) {
        // The refused replies are spread through the packet, not bunched at its end.
        const bool refused = n % (demo::LARGE_REPLY_COUNT / REFUSED) == 3 && n / (demo::LARGE_REPLY_COUNT / REFUSED) < REFUSED;
        const int sub = refused ? demo::LARGE_REPLY_SUBS[ACCEPTING_SUBS + n % REFUSING_SUBS]
                                : demo::LARGE_REPLY_SUBS[n % ACCEPTING_SUBS];
        append_reply(msg, n, sub);
    }
    return msg;
}

int write_demo_reply(const DemoOptions& options) {
    const std::string zip = stored_zip(demo::REPLY_MESSAGE_NAME, large_reply_messages(options));
    dos::File f;
    if (!f.open(std::string("TEMP\\") + demo::REPLY_PACKET_NAME, dos::OpenMode::create)) return -1;
    return f.write(zip.data(), zip.size()) == static_cast<long>(zip.size()) ? 0 : -1;
}
