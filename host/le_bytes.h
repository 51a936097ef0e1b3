// SPDX-License-Identifier: Apache-2.0
// Little-endian field access over raw record bytes: every host and packet record is kept as the
// bytes read, and the door reads or patches single fields in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace le {

inline uint8_t get8(const uint8_t* p, std::size_t off) {
    return p[off];
}
inline void put8(uint8_t* p, std::size_t off, uint8_t v) {
    p[off] = v;
}

inline uint16_t get16(const uint8_t* p, std::size_t off) {
    return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
inline void put16(uint8_t* p, std::size_t off, uint16_t v) {
    p[off] = static_cast<uint8_t>(v);
    p[off + 1] = static_cast<uint8_t>(v >> 8);
}

inline uint32_t get32(const uint8_t* p, std::size_t off) {
    return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
           (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}
inline void put32(uint8_t* p, std::size_t off, uint32_t v) {
    p[off] = static_cast<uint8_t>(v);
    p[off + 1] = static_cast<uint8_t>(v >> 8);
    p[off + 2] = static_cast<uint8_t>(v >> 16);
    p[off + 3] = static_cast<uint8_t>(v >> 24);
}

// A zero-terminated text inside a fixed field of `width` bytes; a field without a terminator
// yields all `width` bytes.
inline std::string_view text_view(const uint8_t* p, std::size_t off, std::size_t width) {
    const char* s = reinterpret_cast<const char*>(p + off);
    const void* nul = std::memchr(s, '\0', width);
    return {s, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - s) : width};
}

inline std::string get_text(const uint8_t* p, std::size_t off, std::size_t width) {
    return std::string(text_view(p, off, width));
}

// Writes `text` into a fixed field, cut to width - 1 bytes and zero-terminated. Bytes of the
// field after the terminator are left as they were, so untouched padding survives.
inline void put_text(uint8_t* p, std::size_t off, std::size_t width, std::string_view text) {
    if (width == 0) return;
    std::size_t n = text.size() < width - 1 ? text.size() : width - 1;
    std::memcpy(p + off, text.data(), n);
    p[off + n] = 0;
}

}  // namespace le
