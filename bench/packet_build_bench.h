// SPDX-License-Identifier: Apache-2.0
// Figure 1: the packet build against moving the same bytes plainly.
#pragma once

#include "bench/bench_support.h"

namespace bench {
// On the large BBS as mkbbs --large writes it, or with colour codes in its posts (--coded).
Figure packet_build_figure(int repetitions, bool coded);
// The scale table's post rows: the build of 10^3 posts up to every post of the large BBS
// (13,251; the format holds at most 64 subs of 254, 16,256).
std::vector<ScaleRow> packet_build_scale_rows(int repetitions);
}  // namespace bench
