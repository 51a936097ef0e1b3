// SPDX-License-Identifier: Apache-2.0
// The virtual PC's interrupt vector table.
#pragma once

#include <cstdint>

namespace pc {

// A vector's handler; nullptr where nothing is installed (an interrupt there is not taken).
using InterruptHandler = void (*)();

InterruptHandler get_vector(uint8_t number);
void set_vector(uint8_t number, InterruptHandler handler);

}  // namespace pc

namespace pc {
void reset_vectors();                            // every vector empty again (tests)
InterruptHandler vector_locked(uint8_t number);  // with hardware_lock() held
}  // namespace pc
