// SPDX-License-Identifier: Apache-2.0
// Text conversion of bodies longer than the few bytes the spelled-out cases use: the work is done
// in runs of bytes, so line ends, lone CRs and codes are tried at every position within a run.
#include <gtest/gtest.h>

#include <string>

#include "download/qwk_message.h"

namespace {

const std::string HEAD = "JOE USER #5\r\nSat Jan 04 12:34:56 1992\r\n";

// The body a text without codes must give: every CR LF one line end, a last CR a blank.
std::string plain_body(const std::string& body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            out += '\xE3';
            ++i;
        } else {
            out += body[i];
        }
    }
    if (!out.empty() && out.back() == '\r') out.back() = ' ';
    return out;
}

std::string converted(const std::string& body) {
    const std::string text = HEAD + body;
    QwkHeader h;
    std::string out;
    const int blocks = convert_text(text, record_block_count(text.size()), h, out);
    EXPECT_EQ(out.size(), static_cast<std::size_t>(blocks - 1) * 128);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string letters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

TEST(QwkLongText, LineEndsAndLoneCrAtEveryPosition) {
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string lines;
        for (int k = 0; k < 5; ++k) lines += letters(length) + "\r\n";
        EXPECT_EQ(converted(lines), trimmed(plain_body(lines))) << "lines of " << length;
        const std::string last_cr = letters(length + 17) + "\r";
        EXPECT_EQ(converted(last_cr), trimmed(plain_body(last_cr))) << "last CR after " << length;
    }
    for (std::size_t at = 0; at < 140; ++at) {
        std::string lone = letters(140);
        lone[at] = '\r';
        EXPECT_EQ(converted(lone), trimmed(plain_body(lone))) << "lone CR at " << at;
    }
}

// A code anywhere in a long body, also after many plain bytes, is still acted on.
TEST(QwkLongText, CodesLateInALongBody) {
    const std::string line = letters(50) + "\r\n";
    for (std::size_t at = 0; at <= 40; ++at) {
        std::string body = line + line;
        const std::string plain = plain_body(body);
        std::string dropped = body;
        dropped.insert(at + 52, "\x01");
        EXPECT_EQ(converted(dropped), trimmed(plain)) << "0x01 at " << at;
        std::string coloured = body;
        coloured.insert(at + 52,
                        "\x03"
                        "5");
        EXPECT_EQ(converted(coloured), trimmed(plain)) << "colour at " << at;
    }
}

}  // namespace
