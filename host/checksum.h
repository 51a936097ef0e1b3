// SPDX-License-Identifier: Apache-2.0
// The one checksum of host/: the journal's entries and the pieces of the bytes a change writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host_sum {

// A 64-bit sum, eight bytes a step, seeded: a journal entry is summed with its change's nonce,
// so an entry left from an earlier change never passes as one of this change. Not for secrets:
// it tells torn or stale bytes from whole ones.
inline uint64_t of(const void* data, std::size_t n, uint64_t seed = 0) {
    constexpr uint64_t K1 = 0x9E3779B97F4A7C15ull, K2 = 0xC2B2AE3D27D4EB4Full;
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = seed ^ (K1 * (n + 1));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h ^= w * K2;
        h = (h << 31 | h >> 33) * K1;
    }
    uint64_t tail = 0;
    for (std::size_t k = 0; i + k < n; ++k) tail |= static_cast<uint64_t>(p[i + k]) << (8 * k);
    h ^= tail * K2;
    h ^= h >> 29;
    h *= K1;
    h ^= h >> 32;
    return h;
}

}  // namespace host_sum
