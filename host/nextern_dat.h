// SPDX-License-Identifier: Apache-2.0
// The host's list of external transfer protocols, NEXTERN.DAT.
#pragma once

#include <cstddef>

// NEXTERN.DAT record layout (data directory; 512-byte records back to back).
namespace nextern_dat {
inline constexpr std::size_t RECORD_SIZE = 512;
inline constexpr std::size_t DESCRIPTION = 0;
inline constexpr std::size_t RECEIVE_COMMAND = 81;
inline constexpr std::size_t SEND_COMMAND = 162;
inline constexpr std::size_t FIELD_LEN = 81;
}  // namespace nextern_dat
