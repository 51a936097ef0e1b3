// SPDX-License-Identifier: Apache-2.0
// The reference conversion of a host message body, one byte at a time: the rules exactly as
// written, kept plain so that the vector converter can be checked against it.
#include "download/qwk_text.h"

#include "download/qwk_layout.h"

namespace qwk_text {

void convert_body_scalar(std::string_view text, std::size_t body_at, std::string& out) {
    const std::size_t n = text.size();
    std::size_t i = body_at;
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
            out.push_back(static_cast<char>(qwk::LINE_END));
            i += 2;
        } else if (c == CODE_DROP) {
            ++i;
        } else if (c == CODE_CENTRE) {
            const std::size_t line_start = out.size();
            std::size_t j = i + 1;
            while (j < n && text[j] != '\r' && text[j] != '\n') {
                if (static_cast<unsigned char>(text[j]) == CODE_COLOUR) {
                    j += 2;
                    continue;
                }
                out.push_back(text[j++]);
            }
            const std::size_t collected = out.size() - line_start;
            const std::size_t pad = collected < CENTRE_WIDTH ? (CENTRE_WIDTH - collected) / 2 : 0;
            out.insert(line_start, pad, ' ');
            out.push_back(static_cast<char>(qwk::LINE_END));
            if (j + 1 < n && text[j] == '\r' && text[j + 1] == '\n')
                j += 2;
            else if (j < n)
                ++j;
            i = j;
        } else if (c == CODE_COLOUR) {
            i += 2;
        } else {
            out.push_back(text[i++]);
        }
    }
    if (!out.empty() && out.back() == '\r') out.back() = ' ';
}

}  // namespace qwk_text
