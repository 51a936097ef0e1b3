// SPDX-License-Identifier: Apache-2.0
// Reply message files in the QWK reply layout.
#include "tools/mkbbs/demo_reply.h"

#include <cstdio>

#include "download/qwk_layout.h"
#include "tools/mkbbs/demo_bbs.h"

std::string reply_first_block(const std::string& bbs_id) {
    std::string b = bbs_id;
    b.resize(qwk::BLOCK_SIZE, ' ');
    return b;
}

std::string reply_record(const DemoReply& r) {
    std::string body;
    for (char c : r.body) body += c == '\n' ? static_cast<char>(qwk::LINE_END) : c;
    const std::size_t blocks = (body.size() + qwk::BLOCK_SIZE - 1) / qwk::BLOCK_SIZE;
    body.resize(blocks * qwk::BLOCK_SIZE, ' ');

    QwkHeader h;
    h.bytes[qwk::STATUS] = static_cast<uint8_t>(r.status);
    h.set_field(qwk::NUMBER, qwk::NUMBER_LEN, std::to_string(r.conference));
    h.set_field(qwk::DATE, qwk::DATE_LEN, "01-15-24");
    h.set_field(qwk::TIME, qwk::TIME_LEN, "12:34");
    h.set_field(qwk::TO, qwk::TO_LEN, r.to);
    h.set_field(qwk::FROM, qwk::FROM_LEN, r.from);
    h.set_field(qwk::SUBJECT, qwk::SUBJECT_LEN, r.subject);
    h.set_field(qwk::PASSWORD, qwk::PASSWORD_LEN, "");
    h.set_field(qwk::REFERENCE, qwk::REFERENCE_LEN, "0");
    h.set_field(qwk::BLOCKS, qwk::BLOCKS_LEN, std::to_string(blocks + 1));
    h.bytes[qwk::ACTIVE] = qwk::ACTIVE_MARK;
    h.set_conference(r.conference);
    h.set_field(qwk::RESERVED, qwk::RESERVED_LEN, "");
    return std::string(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size()) + body;
}

std::string reply_messages(const std::string& bbs_id, const std::vector<DemoReply>& replies) {
    std::string out = reply_first_block(bbs_id);
    for (const DemoReply& r : replies) out += reply_record(r);
    return out;
}

std::vector<DemoReply> large_reply(int count, const std::vector<uint16_t>& conferences,
                                   unsigned seed) {
    std::vector<DemoReply> out;
    if (conferences.empty()) return out;
    unsigned state = seed * 2654435761u + 1;
    auto next = [&]() { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    for (int i = 0; i < count; ++i) {
        DemoReply r;
        r.conference = conferences[static_cast<std::size_t>(i) % conferences.size()];
        r.subject = "Benchmark reply " + std::to_string(i + 1);
        const int lines = 2 + static_cast<int>(next() % 8);  // one to three blocks of text
        for (int l = 0; l < lines; ++l)
            r.body += "Line " + std::to_string(l + 1) + " of reply " + std::to_string(i + 1) +
                      ", written offline for the import benchmark.\n";
        out.push_back(std::move(r));
    }
    return out;
}

int write_large_reply(const std::string& dir, unsigned seed) {
    const std::string bytes =
        reply_messages("MY_GREAT", large_reply(1000, DEMO_POSTABLE_SUBS, seed));
    const std::string path = dir + "/MY_GREAT.MSG";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? 0 : -1;
}
