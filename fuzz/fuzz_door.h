// SPDX-License-Identifier: Apache-2.0
// For the fuzzers of the door's layers: the scratch BBS with a door state loaded from it.
#pragma once

#include "fuzz/fuzz_bbs.h"

struct DoorState;

namespace fuzz {

// Back to the BBS root with a fresh state as loaded after start-up (the caller's record, local,
// no no-write mode), for a fresh input. The state is the fuzzers' own, handed to every call.
DoorState& reset_scratch_state();

}  // namespace fuzz
