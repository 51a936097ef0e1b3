// SPDX-License-Identifier: Apache-2.0
// Figure 8: the commit after a download against a plain loop of the same record changes.
#pragma once

#include "bench/bench_support.h"

namespace bench {
Figure commit_figure(int repetitions);
// The same sizes as rows of the scale table (EMAIL.DAT records / the caller's mails).
std::vector<ScaleRow> commit_scale_rows(int repetitions);
}  // namespace bench
