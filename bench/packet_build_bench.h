// Figure 1: the packet build against moving the same bytes plainly.
#pragma once

#include "bench/bench_support.h"

namespace bench {
Figure packet_build_figure(int repetitions);
}
