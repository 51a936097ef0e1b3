// Figure 1: the packet build against moving the same bytes plainly.
#pragma once

#include "bench/bench_support.h"

namespace bench {
// On the large BBS as mkbbs --large writes it, or with colour codes in its posts (--coded).
Figure packet_build_figure(int repetitions, bool coded);
}  // namespace bench
