// SPDX-License-Identifier: Apache-2.0
// The fast conversion of a host message body: vector compares find the next byte that needs a
// rule (CR and the three codes) and the run before it is copied whole; the rules stay scalar.
// It gives the bytes of convert_body_scalar for every input; the fuzzer and the fixture test
// hold it to that.
#include <cstring>

#include "download/qwk_text.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "download/qwk_layout.h"

namespace qwk_text {

namespace {

bool is_body_stop(unsigned char c) {
    return c == '\r' || c == CODE_DROP || c == CODE_CENTRE || c == CODE_COLOUR;
}

bool is_centre_stop(unsigned char c) {
    return c == '\r' || c == '\n' || c == CODE_COLOUR;
}

#if defined(__SSE2__)
// A mask of the bytes that are CR or one of the codes 1 to 3: taking one away makes the codes
// 0 to 2, the only bytes that an unsigned minimum with 2 leaves unchanged.
inline unsigned body_stops(__m128i v) {
    const __m128i less_one = _mm_sub_epi8(v, _mm_set1_epi8(1));
    const __m128i codes = _mm_cmpeq_epi8(_mm_min_epu8(less_one, _mm_set1_epi8(2)), less_one);
    const __m128i crs = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(codes, crs)));
}

inline unsigned centre_stops(__m128i v) {
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(CODE_COLOUR))));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// The first position from `j` on (below n) of a byte that ends a run in a centred line.
std::size_t next_centre_stop(const char* s, std::size_t j, std::size_t n) {
#if defined(__SSE2__)
    for (; j + 16 <= n; j += 16) {
        const unsigned m = centre_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j)));
        if (m != 0) return j + static_cast<std::size_t>(__builtin_ctz(m));
    }
#endif
    while (j < n && !is_centre_stop(static_cast<unsigned char>(s[j]))) ++j;
    return j;
}

struct Cursor {
    const char* src;
    std::size_t n;
    std::size_t i;
    char* to;
    std::size_t room;
    std::size_t o;
};

// A line after the centring code: its bytes up to a CR or an LF, each 0x03 dropped with the
// byte after it, go behind (80 - collected) / 2 blanks, then a line end. The line is walked
// twice, to count and to copy, so that the blanks go in front without moving the bytes.
bool centre_line(Cursor& c) {
    const char* s = c.src;
    const std::size_t n = c.n;
    std::size_t collected = 0, j = c.i + 1;
    for (;;) {
        const std::size_t stop = next_centre_stop(s, j, n);
        collected += stop - j;
        j = stop;
        if (j >= n || static_cast<unsigned char>(s[j]) != CODE_COLOUR) break;
        j += 2;  // the colour byte may be a CR or lie past the end: it is dropped either way
        if (j >= n) break;
    }
    const std::size_t end = j < n ? j : n;
    const std::size_t pad = collected < CENTRE_WIDTH ? (CENTRE_WIDTH - collected) / 2 : 0;
    if (c.room - c.o < pad + collected + 1) return false;
    std::memset(c.to + c.o, ' ', pad);
    c.o += pad;
    j = c.i + 1;
    while (j < end) {
        const std::size_t stop = next_centre_stop(s, j, end);
        std::memcpy(c.to + c.o, s + j, stop - j);
        c.o += stop - j;
        j = stop + 2;  // only a colour code stops the walk before the end
    }
    c.to[c.o++] = static_cast<char>(qwk::LINE_END);
    j = end;
    if (j + 1 < n && s[j] == '\r' && s[j + 1] == '\n')
        j += 2;
    else if (j < n)
        ++j;
    c.i = j;
    return true;
}

// The rule for the byte at c.i, which is a CR or a code. False when the room runs out.
bool apply_rule(Cursor& c) {
    const auto b = static_cast<unsigned char>(c.src[c.i]);
    if (b == CODE_DROP) {
        ++c.i;
        return true;
    }
    if (b == CODE_COLOUR) {
        c.i += 2;
        return true;
    }
    if (b == CODE_CENTRE) return centre_line(c);
    if (c.o >= c.room) return false;
    if (c.i + 1 < c.n && c.src[c.i + 1] == '\n') {
        c.to[c.o++] = static_cast<char>(qwk::LINE_END);
        c.i += 2;
    } else {
        c.to[c.o++] = '\r';  // a lone CR is an ordinary byte
        ++c.i;
    }
    return true;
}

// The converter with 16-byte vectors, two a step, which every x86-64 processor has. Wider
// steps (AVX2, 64 bytes) were tried and were no faster: plain text goes as fast as memory
// brings it, and coded text is held by its stops, a run every 20 bytes or so.
std::size_t convert_body_sse2(std::string_view text, std::size_t body_at, char* to,
                              std::size_t room) {
    Cursor c{text.data(), text.size(), body_at, to, room, 0};
    const char* const s = c.src;
    const std::size_t n = c.n;
    while (c.i < n) {
        bool at_stop = false;
#if defined(__SSE2__)
        // Each run of bytes is stored whole before it is looked at; the bytes stored past the
        // stop are overwritten by what follows, and a store never passes the room.
        while (c.i + 32 <= n && c.o + 32 <= room) {
            const std::size_t base = c.i;
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + base));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + base + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c.o), v0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c.o + 16), v1);
            unsigned m = body_stops(v0) | body_stops(v1) << 16;
            if (m == 0) {
                c.i += 32;
                c.o += 32;
                continue;
            }
            // Every stop of the step is taken from its mask, so the next stop is found without
            // waiting for a load at the new position; the bytes after each stop are moved by a
            // load and a store that nothing waits for.
            for (;;) {
                const std::size_t stop = base + static_cast<std::size_t>(__builtin_ctz(m));
                c.o += stop - c.i;
                c.i = stop;
                // The two rules of nearly every stop are taken here without leaving the loop;
                // the byte after a CR may lie past the step.
                const auto b = static_cast<unsigned char>(s[stop]);
                if (b == CODE_COLOUR) {
                    c.i = stop + 2;
                } else if (b == '\r' && stop + 1 < n && s[stop + 1] == '\n') {
                    to[c.o++] = static_cast<char>(qwk::LINE_END);
                    c.i = stop + 2;
                } else {
                    at_stop = true;
                    break;
                }
                const std::size_t done = c.i - base;
                if (done >= 32 || c.i + 32 > n || c.o + 32 > room) break;
                m &= ~0u << done;
                const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c.i));
                const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c.i + 16));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c.o), w0);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c.o + 16), w1);
                if (m == 0) {
                    c.o += 32 - done;
                    c.i = base + 32;
                    break;
                }
            }
            if (at_stop) break;
        }
        if (!at_stop) {
            while (c.i + 16 <= n && c.o + 16 <= room) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c.i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c.o), v);
                const unsigned m = body_stops(v);
                if (m == 0) {
                    c.i += 16;
                    c.o += 16;
                    continue;
                }
                const auto k = static_cast<std::size_t>(__builtin_ctz(m));
                c.i += k;
                c.o += k;
                at_stop = true;
                break;
            }
        }
#endif
        if (!at_stop) {
            // The last bytes, or little room left: one at a time up to the next rule.
            while (c.i < n && !is_body_stop(static_cast<unsigned char>(s[c.i]))) {
                if (c.o >= room) return BODY_TOO_LONG;
                to[c.o++] = s[c.i++];
            }
            if (c.i >= n) break;
        }
        if (!apply_rule(c)) return BODY_TOO_LONG;
    }
    if (c.o > 0 && to[c.o - 1] == '\r') to[c.o - 1] = ' ';
    return c.o;
}

}  // namespace

std::size_t convert_body(std::string_view text, std::size_t body_at, char* to, std::size_t room) {
    return convert_body_sse2(text, body_at, to, room);
}

}  // namespace qwk_text
