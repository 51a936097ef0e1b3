// The one checksum of host/: the journal's entries and the pieces of the bytes a change writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host_sum {

// 64-bit FNV-1a, seeded: a journal entry is summed with its change's nonce, so an entry left
// from an earlier change never passes as one of this change.
inline uint64_t of(const void* data, std::size_t n, uint64_t seed = 0) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 14695981039346656037ull ^ seed;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace host_sum
