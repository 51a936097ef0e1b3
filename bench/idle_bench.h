// SPDX-License-Identifier: Apache-2.0
// Figure 6: what an idle remote session costs the machine while the caller sits at the menu.
#pragma once

#include "bench/bench_support.h"

namespace bench {
// The door on a socket as a stdio door, left at its main menu for `seconds` of real time.
Figure idle_figure(double seconds);
}  // namespace bench
