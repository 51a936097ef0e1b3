// SPDX-License-Identifier: Apache-2.0
// The bounds of an archive that an adapter unpacks for the door. A reply packet holds one .MSG of
// a few MB, maybe a TODOOR.EXT and a few small files; an archive far outside that is refused
// from its listing, before anything is written, and the tool is capped while it writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace compat {

inline constexpr long MAX_MEMBERS = 32;
inline constexpr uint64_t MAX_MEMBER_BYTES = 16u << 20;
inline constexpr uint64_t MAX_TOTAL_BYTES = 32u << 20;
// Below this total any compression ratio passes (a short .MSG of blank-filled records packs
// very well); above it the sizes may be at most MAX_RATIO times the archive's own size.
inline constexpr uint64_t RATIO_FREE_BYTES = 1u << 20;
inline constexpr uint64_t MAX_RATIO = 100;
// No DOS name comes near this; it keeps every command line the adapters build short.
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// The adapters' exit code for an archive refused by these bounds (no archiver uses it), so the
// door can tell the caller that the packet was too large rather than damaged.
inline constexpr int ARCHIVE_TOO_LARGE = 75;

// Why a listing of `members` members (sizes adding up to `total_bytes`, the largest one
// `largest_bytes`) from an archive file of `archive_bytes` is refused; nullptr when it is within
// bounds. The text completes "refused: ".
const char* listing_refusal(long members, uint64_t largest_bytes, uint64_t total_bytes,
                            uint64_t archive_bytes);

}  // namespace compat
