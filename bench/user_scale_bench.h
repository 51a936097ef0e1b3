// SPDX-License-Identifier: Apache-2.0
// The scale table's USER.LST rows.
#pragma once

#include <vector>

#include "bench/bench_support.h"

namespace bench {
// 10^3 to 32,767 users: the caller's record at start-up and the pointer write-back.
std::vector<ScaleRow> user_scale_rows(int repetitions);
}  // namespace bench
