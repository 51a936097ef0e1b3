// SPDX-License-Identifier: Apache-2.0
// Figure 2: the reply import against a plain loop of the same writes; the import's scale rows.
#pragma once

#include "bench/bench_support.h"

namespace bench {
Figure reply_import_figure(int repetitions);
// The scale table's import rows: 10^3 to 10^6 earlier fingerprints, and 1 to 8 nodes at once.
std::vector<ScaleRow> import_scale_rows(int repetitions);
}  // namespace bench
