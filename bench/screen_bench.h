// SPDX-License-Identifier: Apache-2.0
// Figure 5: screen output in remote mode through the virtual UART.
#pragma once

#include "bench/bench_support.h"

namespace bench {
Figure screen_figure(int repetitions);
}
