// SPDX-License-Identifier: Apache-2.0
// For the fuzzers of the door's layers: the scratch BBS with the door's state loaded from it.
#pragma once

#include "fuzz/fuzz_bbs.h"

namespace fuzz {

// Back to the BBS root with the state as loaded after start-up (the caller's record, no
// no-write mode), for a fresh input.
void reset_scratch_state();

}  // namespace fuzz
